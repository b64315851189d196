/*
 * Table-driven tests pin the exact text that fmt_size, fmt_speed and fmt_eta make from byte
 * counts, rates and second counts. Each table pairs an optional input with the expected string. An
 * absent, negative or NaN input gives a placeholder instead of a number. Sizes step by 1024 up to
 * TB. Bytes show as whole numbers and larger units with one decimal.
 */
#include "core/utils/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace orvex {
namespace {

TEST(FmtSize, Table) {
    struct Case {
        std::optional<double> bytes;
        std::string expected;
    };
    // tb is 1024^4 bytes. The rows built on it show TB is the largest unit, so 1024 TB and beyond
    // keep counting in TB.
    const double tb = 1024.0 * 1024 * 1024 * 1024;
    // The unit is picked from the unrounded value. So 1023.5 shows as "1024 B" and 1048575, one
    // byte under 1 MB, shows as "1024.0 KB" rather than rolling up. -1e-9 counts as negative, but
    // -0.0 counts as zero.
    const Case cases[] = {
        {std::nullopt, "?"},
        {-1, "?"},
        {-1e-9, "?"},
        {std::numeric_limits<double>::quiet_NaN(), "?"},
        {0, "0 B"},
        {-0.0, "0 B"},
        {1023, "1023 B"},
        {1023.5, "1024 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {tb, "1.0 TB"},
        {1024 * tb, "1024.0 TB"},
        {1024 * 1024 * tb, "1048576.0 TB"},
        // Exact halves go to the even neighbour.
        {0.5, "0 B"},
        {1.5, "2 B"},
        {2.5, "2 B"},
        {1022.5, "1022 B"},
        {1280, "1.2 KB"},  // 1.25 KB
        {1792, "1.8 KB"},  // 1.75 KB
        {1024 * 2.25, "2.2 KB"},
        {1024 * 2.35, "2.4 KB"},         // 2.35 is stored slightly above, so not a tie
        {1024 * 1024 * 9.95, "9.9 MB"},  // 9.95 is stored slightly below
    };
    for (const auto& c : cases) {
        // The message prints the input, or "-" when it is absent, so a failing row names itself.
        // std::to_string shows six decimals.
        EXPECT_EQ(fmt_size(c.bytes), c.expected) << (c.bytes ? std::to_string(*c.bytes) : "-");
    }
}

// The product is formed in int64 so that 5 * 1024^4 does not overflow int. Whole counts give the
// same text as the equal double.
TEST(FmtSize, TakesWholeByteCounts) {
    EXPECT_EQ(fmt_size(std::int64_t{1536}), "1.5 KB");
    EXPECT_EQ(fmt_size(std::int64_t{5} * 1024 * 1024 * 1024 * 1024), "5.0 TB");
}

// The rate text is fmt_size's text with "/s" appended, and that includes the "?" placeholder.
TEST(FmtSpeed, AppendsPerSecond) {
    EXPECT_EQ(fmt_speed(1536), "1.5 KB/s");
    EXPECT_EQ(fmt_speed(-5), "?/s");
    EXPECT_EQ(fmt_speed(0), "0 B/s");
    EXPECT_EQ(fmt_speed(std::nan("")), "?/s");
}

TEST(FmtEta, Table) {
    struct Case {
        std::optional<double> seconds;
        std::string expected;
    };
    // Seconds are truncated, not rounded: 59.9 gives 00:59 and 3599.99 gives 59:59. Below 3600 the
    // form is MM:SS, and from 3600 it is H:MM:SS. 356400 (99 hours) is the largest shown value;
    // anything above it gives "--".
    const Case cases[] = {
        {std::nullopt, "--"},
        {-1, "--"},
        {-0.5, "--"},
        {356400.5, "--"},
        {std::numeric_limits<double>::infinity(), "--"},
        {std::numeric_limits<double>::quiet_NaN(), "--"},
        {0, "00:00"},
        {-0.0, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {3661, "1:01:01"},
        {86399, "23:59:59"},
        {356399.9, "98:59:59"},
        {356400, "99:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_eta(c.seconds), c.expected) << (c.seconds ? std::to_string(*c.seconds) : "-");
    }
}

}  // namespace
}  // namespace orvex
