#pragma once
// The last copy of one item's pieces, made on the engine thread and read by the window, with each
// piece's speed since the copy before.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/engine/piece_view.hpp"

namespace orvex {

// `mu_` is a leaf, held only to swap copies in and out.
class PieceCache {
  public:
    // The copy of item `id`'s pieces; none when the last copy is of another item.
    std::optional<std::vector<PieceView>> find(std::int64_t id) const;
    // Keeps `now` as item `id`'s pieces, taken at `taken_at` (monotonic seconds); when the last
    // copy was of the same item, each piece's speed is measured against it.
    void store(std::int64_t id, std::vector<PieceView> now, double taken_at);

  private:
    struct PieceCopy {
        std::int64_t id = -1;
        std::vector<PieceView> pieces;
        double taken_at = 0.0;
    };
    mutable std::mutex mu_;
    PieceCopy copy_;
};

}  // namespace orvex
