#include "core/engine/piece_view.hpp"

#include <algorithm>

namespace orvex {

std::vector<PieceView> piece_views(const std::vector<Chunk>& chunks,
                                   const std::map<std::int64_t, PieceRun>& runs) {
    std::vector<PieceView> views;
    views.reserve(chunks.size());
    for (const Chunk& chunk : chunks) {
        PieceView view{.start = chunk.start, .end = chunk.end, .pos = chunk.pos};
        const auto run = runs.find(chunk.start);
        if (chunk.remaining() <= 0) {
            view.state = PieceState::done;
        } else if (run != runs.end()) {
            view.state = run->second.backing_off ? PieceState::retrying : PieceState::active;
            view.retries = run->second.retries;
        }
        views.push_back(view);
    }
    return views;
}

void fill_piece_speeds(std::vector<PieceView>& now, const std::vector<PieceView>& before,
                       double seconds) {
    if (seconds <= 0.0) {
        return;
    }
    for (PieceView& piece : now) {
        const auto match = std::lower_bound(
            before.begin(), before.end(), piece.start,
            [](const PieceView& earlier, std::int64_t start) { return earlier.start < start; });
        if (match == before.end() || match->start != piece.start || piece.pos < match->pos) {
            continue;
        }
        piece.speed = static_cast<double>(piece.pos - match->pos) / seconds;
    }
}

int pieces_backing_off(const std::vector<PieceView>& pieces) {
    return static_cast<int>(std::count_if(pieces.begin(), pieces.end(), [](const PieceView& p) {
        return p.state == PieceState::retrying;
    }));
}

}  // namespace orvex
