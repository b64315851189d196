// Piece ranges in one size unit, with just enough decimals to tell their ends apart.
#include "ui/details_panel/byte_range_text.hpp"

#include <gtest/gtest.h>

namespace orvex::ui {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kGiB = 1024 * kMiB;

TEST(ByteRangeText, TellsTheEndsApartInOneUnit) {
    const struct {
        std::int64_t begin, end, position;
        const char* range;
        const char* at;
    } cases[] = {
        {0, 2 * kMiB, kMiB / 2, "0.0 \u2013 2.0 MB", "0.5 MB"},
        {kGiB + kGiB / 5, kGiB + 2 * kGiB / 5, kGiB + kGiB / 4, "1.2 \u2013 1.4 GB", "1.2 GB"},
        // Pieces of a few MiB in a file of gigabytes: two or three decimals set their ends apart.
        {2000 * kMiB, 2004 * kMiB, 2001 * kMiB, "1.95 \u2013 1.96 GB", "1.95 GB"},
        {2000 * kMiB, 2001 * kMiB, 2000 * kMiB + kMiB / 2, "1.953 \u2013 1.954 GB", "1.954 GB"},
        // Closer than three decimals of the unit: the next smaller unit.
        {kGiB, kGiB + 512 * 1024, kGiB + 1024, "1024.0 \u2013 1024.5 MB", "1024.0 MB"},
        {0, 1000, 10, "0 \u2013 1000 B", "10 B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(range_text(c.begin, c.end), c.range);
        EXPECT_EQ(position_text(c.position, c.begin, c.end), c.at) << c.range;
    }
}

}  // namespace
}  // namespace orvex::ui
