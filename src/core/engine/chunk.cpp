#include "engine/chunk.hpp"

#include <algorithm>

#include "engine/constants.hpp"

namespace orvex {

namespace {
constexpr std::int64_t kMinPiece = 524288;
constexpr std::int64_t kMaxPiece = 33554432;
constexpr int kPiecesPerConnection = 4;
}  // namespace

std::vector<Chunk> plan_chunks(std::optional<std::int64_t> size, bool ranges, int connections) {
    std::vector<Chunk> chunks;
    if (!size || *size <= 0) {
        return chunks;
    }
    const std::int64_t total = *size;
    if (ranges && total >= MIN_SPLIT_SIZE && connections > 1) {
        const std::int64_t target = static_cast<std::int64_t>(connections) * kPiecesPerConnection;
        std::int64_t piece = (total + target - 1) / target;
        piece = std::min(std::max(piece, kMinPiece), kMaxPiece);
        chunks.reserve(static_cast<std::size_t>((total + piece - 1) / piece));
        for (std::int64_t start = 0; start < total; start += piece) {
            const std::int64_t end = std::min(start + piece, total) - 1;
            chunks.push_back(Chunk{start, end, start});
        }
        return chunks;
    }
    chunks.push_back(Chunk{0, total - 1, 0});
    return chunks;
}

}  // namespace orvex
