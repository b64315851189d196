// The copy of a download's pieces for views: states from positions and held pieces, speeds from
// two copies.
#include "core/engine/piece_view.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(PieceViews, StateComesFromThePositionAndWhatTheWorkerDoes) {
    const std::vector<Chunk> chunks = {
        {.start = 0, .end = 99, .pos = 100},     // complete
        {.start = 100, .end = 199, .pos = 150},  // held, fetching
        {.start = 200, .end = 299, .pos = 200},  // held, in back-off
        {.start = 300, .end = 399, .pos = 320},  // left part-way, nobody holds it
        {.start = 400, .end = 499, .pos = 400},  // not started
    };
    const std::map<std::int64_t, PieceRun> runs = {
        {100, {.retries = 0, .backing_off = false}},
        {200, {.retries = 3, .backing_off = true}},
    };

    const std::vector<PieceView> views = piece_views(chunks, runs);

    ASSERT_EQ(views.size(), chunks.size());
    const PieceState expected[] = {PieceState::done, PieceState::active, PieceState::retrying,
                                   PieceState::waiting, PieceState::waiting};
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i].state, expected[i]) << i;
        EXPECT_EQ(views[i].start, chunks[i].start);
        EXPECT_EQ(views[i].end, chunks[i].end);
        EXPECT_EQ(views[i].pos, chunks[i].pos);
    }
    EXPECT_EQ(views[2].retries, 3);
    EXPECT_EQ(views[0].length(), 100);
    EXPECT_EQ(pieces_backing_off(views), 1);
}

TEST(PieceViews, SpeedsComeFromProgressBetweenTwoCopies) {
    const auto piece = [](std::int64_t start, std::int64_t pos) {
        return PieceView{.start = start, .end = start + 999, .pos = pos};
    };
    const std::vector<PieceView> before = {piece(0, 100), piece(1000, 1000), piece(2000, 2500)};
    struct Case {
        std::vector<PieceView> now;
        double seconds;
        std::vector<double> speeds;
    };
    const Case cases[] = {
        {{piece(0, 600), piece(1000, 1000), piece(2000, 2750)}, 0.5, {1000.0, 0.0, 500.0}},
        // A piece laid out anew (another start) or set back (a new plan) has no speed.
        {{piece(0, 50), piece(1500, 1800)}, 1.0, {0.0, 0.0}},
        // No interval between the copies: nothing to divide by.
        {{piece(0, 600)}, 0.0, {0.0}},
    };
    for (const Case& c : cases) {
        std::vector<PieceView> now = c.now;
        fill_piece_speeds(now, before, c.seconds);
        ASSERT_EQ(now.size(), c.speeds.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_DOUBLE_EQ(now[i].speed, c.speeds[i]) << "piece " << i << " over " << c.seconds;
        }
    }
}

}  // namespace
}  // namespace orvex
