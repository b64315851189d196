#include "core/engine/chunk.hpp"

#include <algorithm>

#include "core/engine/constants.hpp"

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
        // Divisions rounded up without adding first: sizes near 2^63 must not overflow.
        std::int64_t piece = total / target + (total % target != 0);
        piece = std::min(std::max(piece, kMinPiece), kMaxPiece);
        chunks.reserve(static_cast<std::size_t>(total / piece + (total % piece != 0)));
        for (std::int64_t start = 0; start < total; start += std::min(piece, total - start)) {
            const std::int64_t end = start + std::min(piece, total - start) - 1;
            chunks.push_back(Chunk{start, end, start});
        }
        return chunks;
    }
    chunks.push_back(Chunk{0, total - 1, 0});
    return chunks;
}

}  // namespace orvex
