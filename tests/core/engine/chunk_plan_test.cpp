/*
 * Checks how a download is split into byte ranges. The parameterized table feeds plan_chunks a
 * size, whether ranges are allowed and a connection count, then walks the returned chunks in order
 * to prove they tile the file with no gap or overlap. A separate test covers Chunk::remaining. For
 * example, 5000000 bytes over 3 connections gives 9 pieces of 524288 bytes, which is 4718592
 * bytes, plus a last piece of 5000000 - 4718592 = 281408 bytes.
 */
#include <gtest/gtest.h>

#include "core/engine/chunk.hpp"

namespace orvex {
namespace {

// One row of the table. The pieces field is the expected chunk count, and last_length is checked
// only on the final chunk.
struct PlanCase {
    std::optional<std::int64_t> size;
    bool ranges;
    int connections;
    std::size_t pieces;
    std::int64_t piece_length;  // every piece but the last
    std::int64_t last_length;
};

class PlanTable : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, LaysOutContiguousPieces) {
    const PlanCase& c = GetParam();
    const std::vector<Chunk> chunks = plan_chunks(c.size, c.ranges, c.connections);
    ASSERT_EQ(chunks.size(), c.pieces);
    if (chunks.empty()) {
        return;
    }
    // Each chunk must start exactly where the previous one ended plus one, beginning at offset 0.
    std::int64_t next = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& ch = chunks[i];
        EXPECT_EQ(ch.start, next);
        EXPECT_EQ(ch.pos, ch.start);
        // end is inclusive, so a chunk covering bytes 0..524287 has length 524288.
        const std::int64_t length = ch.end - ch.start + 1;
        EXPECT_EQ(length, i + 1 == chunks.size() ? c.last_length : c.piece_length) << i;
        next = ch.end + 1;
    }
    // Only reached when chunks were returned, so the nullopt size rows, which expect zero pieces
    // and return early, never dereference an empty optional.
    EXPECT_EQ(next, *c.size);
}

// 104857600 over 8 connections gives 32 equal pieces of 3276800 bytes. A row of 1048575 stays a
// single piece even with 8 connections.
INSTANTIATE_TEST_SUITE_P(
    Examples, PlanTable,
    testing::Values(PlanCase{1048575, true, 8, 1, 1048575, 1048575},
                    PlanCase{1048576, true, 8, 2, 524288, 524288},
                    PlanCase{5000000, true, 3, 10, 524288, 281408},
                    PlanCase{104857600, true, 8, 32, 3276800, 3276800},
                    PlanCase{10737418240, true, 8, 320, 33554432, 33554432},
                    // One connection, or no ranges: a single piece, still laid out.
                    PlanCase{104857600, true, 1, 1, 104857600, 104857600},
                    PlanCase{104857600, false, 8, 1, 104857600, 104857600},
                    PlanCase{1, true, 8, 1, 1, 1},
                    // Near the 64-bit maximum nothing overflows.
                    PlanCase{9223372036854774807, false, 8, 1, 9223372036854774807,
                             9223372036854774807},
                    // Nothing to fetch piecewise.
                    PlanCase{0, true, 8, 0, 0, 0}, PlanCase{std::nullopt, true, 8, 0, 0, 0},
                    PlanCase{std::nullopt, false, 8, 0, 0, 0}));

// Chunk fields are start, end, pos. remaining() is end - pos + 1, so pos 15 on 10..19 leaves 5,
// and pos 20, just past the end, leaves 0.
TEST(Chunk, RemainingCountsMissingBytes) {
    EXPECT_EQ((Chunk{10, 19, 10}).remaining(), 10);
    EXPECT_EQ((Chunk{10, 19, 15}).remaining(), 5);
    EXPECT_EQ((Chunk{10, 19, 20}).remaining(), 0);
}

}  // namespace
}  // namespace orvex
