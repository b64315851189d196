#include "core/manager/piece_cache.hpp"

#include <utility>

namespace orvex {

std::optional<std::vector<PieceView>> PieceCache::find(std::int64_t id) const {
    std::lock_guard guard(mu_);
    if (copy_.id != id) {
        return std::nullopt;
    }
    return copy_.pieces;
}

void PieceCache::store(std::int64_t id, std::vector<PieceView> now, double taken_at) {
    std::lock_guard guard(mu_);
    if (copy_.id == id) {
        fill_piece_speeds(now, copy_.pieces, taken_at - copy_.taken_at);
    }
    copy_ = {id, std::move(now), taken_at};
}

}  // namespace orvex
