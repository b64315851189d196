#include <gtest/gtest.h>

#include <cstdint>

#include "core/engine/errors.hpp"
#include "core/engine/range_headers.hpp"

namespace orvex {
namespace {

struct RangeCase {
    const char* header;
    std::int64_t pos;
    const char* error;  // nullptr: accepted
};

class ContentRangeTable : public testing::TestWithParam<RangeCase> {};

TEST_P(ContentRangeTable, ChecksFirstByteAndTotal) {
    const RangeCase& c = GetParam();
    if (c.error == nullptr) {
        EXPECT_NO_THROW(check_content_range(c.header, c.pos, 5000)) << c.header;
        return;
    }
    try {
        check_content_range(c.header, c.pos, 5000);
        ADD_FAILURE() << "accepted " << c.header;
    } catch (const RangeNotSupported& e) {
        EXPECT_STREQ(e.what(), c.error) << c.header;
    }
}

constexpr const char* kBad = "bad Content-Range";
constexpr const char* kMismatch = "Content-Range mismatch (file changed?)";

INSTANTIATE_TEST_SUITE_P(
    Rules, ContentRangeTable,
    testing::Values(RangeCase{"bytes 100-4999/5000", 100, nullptr},
                    RangeCase{"bytes 100-4999/*", 100, nullptr},     // unknown total accepted
                    RangeCase{"bytes 100-200/5000", 100, nullptr},   // last byte not compared
                    RangeCase{"items 100-4999/5000", 100, nullptr},  // unit not examined
                    RangeCase{"", 0, kBad}, RangeCase{"bytes */5000", 0, kBad},
                    RangeCase{"bytes0-4999/5000", 0, kBad},  // no blank
                    RangeCase{"bytes 0-4999", 0, kBad},      // no total
                    RangeCase{"bytes 0-1/2/5000", 0, kBad},  // three parts
                    RangeCase{"bytes -5-4999/5000", 0, kBad},
                    RangeCase{"bytes 101-4999/5000", 100, kMismatch},
                    RangeCase{"bytes 100-4999/6000", 100, kMismatch}));

TEST(DecimalValue, AcceptsDigitsOnly) {
    EXPECT_EQ(decimal_value("0"), 0);
    EXPECT_EQ(decimal_value("1234567890"), 1234567890);
    EXPECT_FALSE(decimal_value(""));
    EXPECT_FALSE(decimal_value("12a"));
    EXPECT_FALSE(decimal_value("-1"));
    EXPECT_FALSE(decimal_value(" 12"));
    EXPECT_FALSE(decimal_value("1234567890123456789012"));
}

TEST(ContentLengthValue, DigitsOnlyUpToSixtyThreeBits) {
    EXPECT_EQ(content_length_value("0"), 0);
    EXPECT_EQ(content_length_value("5000"), 5000);
    EXPECT_EQ(content_length_value("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "500abc", "-1", "+1", " 1", "1 ", "9223372036854775808", "*"}) {
        EXPECT_FALSE(content_length_value(bad)) << bad;
    }
}

TEST(ContentRangeTotal, DigitsAfterTheLastSlash) {
    EXPECT_EQ(content_range_total("bytes 0-0/5000"), 5000);
    EXPECT_EQ(content_range_total("bytes */0"), 0);
    EXPECT_EQ(content_range_total("bytes 0-0/ 77 \r\n"), 77);
    EXPECT_EQ(content_range_total("bytes 0-0/9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(content_range_total("bytes 0-0/*"));
    EXPECT_FALSE(content_range_total("bytes 0-0/-5"));
    EXPECT_FALSE(content_range_total("bytes 0-0/+5"));
    EXPECT_FALSE(content_range_total("bytes 0-0/9223372036854775808"));
    EXPECT_FALSE(content_range_total("bytes 0-0"));
    EXPECT_FALSE(content_range_total(""));
}

TEST(IfRangeValue, StrongEtagElseLastModifiedElseNone) {
    const std::optional<std::string> none;
    const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
    EXPECT_EQ(if_range_value("\"v1\"", date), "\"v1\"");
    EXPECT_EQ(if_range_value("\"v1\"", none), "\"v1\"");
    EXPECT_EQ(if_range_value(none, date), date);
    // A weak ETag may not stand in If-Range.
    EXPECT_EQ(if_range_value("W/\"v1\"", date), date);
    EXPECT_EQ(if_range_value("W/\"v1\"", none), none);
    EXPECT_EQ(if_range_value(none, none), none);
}

}  // namespace
}  // namespace orvex
