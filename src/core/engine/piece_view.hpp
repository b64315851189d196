#pragma once
// A copy of the pieces of a running segmented download, for views that show what each piece
// and its connection are doing. Taken on the job's loop; read anywhere afterwards.
#include <cstdint>
#include <map>
#include <vector>

#include "core/engine/chunk.hpp"

namespace orvex {

enum class PieceState {
    waiting,   // no worker holds it yet, or it was left part-way by an earlier run
    active,    // a worker is fetching it
    retrying,  // a worker holds it and waits out the back-off after a failed attempt
    done,
};

struct PieceView {
    std::int64_t start = 0;
    std::int64_t end = 0;  // last byte, inclusive
    std::int64_t pos = 0;  // next byte to fetch
    PieceState state = PieceState::waiting;
    int retries = 0;     // failed attempts in a row, as the back-off counts them
    double speed = 0.0;  // bytes per second between two copies; 0 until compared

    std::int64_t length() const { return end - start + 1; }
    bool operator==(const PieceView&) const = default;
};

// What a worker is doing with the piece it holds; kept by the job, by the piece's start.
struct PieceRun {
    int retries = 0;
    bool backing_off = false;
};

std::vector<PieceView> piece_views(const std::vector<Chunk>& chunks,
                                   const std::map<std::int64_t, PieceRun>& runs);

// Sets the speed of each piece of `now` from its progress since `before` (matched
// by start) over `seconds`; pieces without a match, or a non-positive interval, keep 0.
void fill_piece_speeds(std::vector<PieceView>& now, const std::vector<PieceView>& before,
                       double seconds);

// Pieces that wait out a back-off.
int pieces_backing_off(const std::vector<PieceView>& pieces);

}  // namespace orvex
