/*
 * Tests cover LinkPattern::parse, which expands bracketed ranges in a link, such as [001-120],
 * [a-f] or [0-100:5], into every link they describe. count() and link(i) must agree with the full
 * list from links(). A malformed bracket throws LinkPatternError, which carries a PatternFault,
 * the offending bracket text and a readable message. A pattern over 10,000 links throws too_many
 * with the number it would have made.
 */
#include "core/utils/link_pattern.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace orvex {
namespace {

TEST(LinkPattern, ExpandsRangesInOrder) {
    struct Case {
        std::string link;
        std::uint64_t count;
        // This holds only a prefix of the expansion; the test checks it both against links() and
        // against link(i) for each index.
        std::vector<std::string> first;  // the first links, in order
        std::string last;
    };
    // Worked rows: [08-100:46] pads to the two digits of "08" and gives 08, 54, 100. [a-z:5] gives
    // a, f, k, p, u, z, which is 6 links. [0-9:4] gives 0, 4, 8, because 12 passes 9.
    // [1-100]/[1-100] gives 100 * 100 = 10,000, which is allowed.
    const Case cases[] = {
        {"https://example.org/part[001-120].rar",
         120,
         {"https://example.org/part001.rar", "https://example.org/part002.rar"},
         "https://example.org/part120.rar"},
        {"https://h/[1-10].jpg", 10, {"https://h/1.jpg", "https://h/2.jpg"}, "https://h/10.jpg"},
        // Zeros pad to the width of the first number only; wider numbers keep their digits.
        {"https://h/[08-100:46]", 3, {"https://h/08", "https://h/54"}, "https://h/100"},
        {"https://h/img[a-f].png",
         6,
         {"https://h/imga.png", "https://h/imgb.png"},
         "https://h/imgf.png"},
        {"https://h/[A-C]", 3, {"https://h/A", "https://h/B"}, "https://h/C"},
        {"https://h/[a-z:5]", 6, {"https://h/a", "https://h/f"}, "https://h/z"},
        // A step that passes the end stops before it.
        {"https://h/f[0-100:5].bin",
         21,
         {"https://h/f0.bin", "https://h/f5.bin"},
         "https://h/f100.bin"},
        {"https://h/[0-9:4]", 3, {"https://h/0", "https://h/4", "https://h/8"}, "https://h/8"},
        // Several brackets: every combination, the first bracket changing slowest.
        {"https://h/s[1-2]/e[a-c].mkv",
         6,
         {"https://h/s1/ea.mkv", "https://h/s1/eb.mkv", "https://h/s1/ec.mkv",
          "https://h/s2/ea.mkv"},
         "https://h/s2/ec.mkv"},
        {"https://h/[5-5]", 1, {"https://h/5"}, "https://h/5"},
        // A host may be a range too.
        {"https://mirror[1-3].example.org/f.iso",
         3,
         {"https://mirror1.example.org/f.iso"},
         "https://mirror3.example.org/f.iso"},
        // Neither an IPv6 host nor a bracket without a dash is a range.
        {"http://[::1]:8080/a[1].jpg",
         1,
         {"http://[::1]:8080/a[1].jpg"},
         "http://[::1]:8080/a[1].jpg"},
        {"http://user@[fe80::1]/v[1-2]",
         2,
         {"http://user@[fe80::1]/v1"},
         "http://user@[fe80::1]/v2"},
        {"https://h/plain.zip", 1, {"https://h/plain.zip"}, "https://h/plain.zip"},
        // A range at the very start, before the scheme's "://" (found by the fuzzer: the IPv6
        // test looked at the character before the first one).
        {"[1-2]x://h/", 2, {"1x://h/"}, "2x://h/"},
        // Exactly at the cap.
        {"https://h/[1-100]/[1-100]",
         10'000,
         {"https://h/1/1", "https://h/1/2"},
         "https://h/100/100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const LinkPattern pattern = LinkPattern::parse(c.link);
        // has_ranges must be true when the pattern makes more than one link. For a single link it
        // is expected true only when the text has a dash. Among these rows that is [5-5], while
        // "a[1]", the IPv6 hosts and the plain link have no range.
        EXPECT_EQ(pattern.has_ranges(), c.count > 1 || c.link.find('-') != std::string::npos);
        ASSERT_EQ(pattern.count(), c.count);
        const std::vector<std::string> links = pattern.links();
        ASSERT_EQ(links.size(), c.count);
        // link(i) must give the same links in the same order as links(), so indexing has to decode
        // i with the first bracket changing slowest.
        for (std::size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(links[i], c.first[i]);
            EXPECT_EQ(pattern.link(i), c.first[i]);
        }
        EXPECT_EQ(links.back(), c.last);
    }
}

TEST(LinkPattern, NumbersOfChangingWidthThatMeetMayRepeatALink) {
    const std::vector<std::string> links =
        LinkPattern::parse("https://h/[0-100:5][0-100:5]").links();
    // [0-100:5] holds 21 values, 0 through 100, so two such brackets give 21 * 21 = 441 links.
    // Unpadded, "5" then "55" and "55" then "5" both make "555".
    ASSERT_EQ(links.size(), 21u * 21u);
    EXPECT_EQ(std::count(links.begin(), links.end(), "https://h/555"), 2);
    // Padded to one width, the same ranges never repeat.
    const std::vector<std::string> padded =
        LinkPattern::parse("https://h/[000-100:5][000-100:5]").links();
    // With a width of 3, every pair becomes a distinct six-digit string, so the set keeps every
    // link.
    EXPECT_EQ(std::set<std::string>(padded.begin(), padded.end()).size(), padded.size());
}

TEST(LinkPattern, RefusesBadPatternsWithTheirFault) {
    struct Case {
        std::string link;
        PatternFault fault;
        std::string bracket;
        std::string message;
    };
    // A row with an empty message checks only the fault and the bracket text. An unclosed bracket
    // is reported from its "[" to the end of the link. The 19-digit end is refused as not_range,
    // while the 18-digit ends in the over-cap test are accepted. A colon placed before the dash is
    // not_range, not bad_step.
    const Case cases[] = {
        {"https://h/f[9-1]", PatternFault::reversed, "[9-1]", "the range [9-1] runs backwards"},
        {"https://h/f[f-a]", PatternFault::reversed, "[f-a]", "the range [f-a] runs backwards"},
        {"https://h/f[1-f]", PatternFault::mixed_kinds, "[1-f]",
         "the range [1-f] mixes digits, small letters or capitals"},
        {"https://h/f[a-F]", PatternFault::mixed_kinds, "[a-F]",
         "the range [a-F] mixes digits, small letters or capitals"},
        {"https://h/f[1-5", PatternFault::unclosed, "[1-5", "the bracket [1-5 is not closed"},
        {"https://h/a[1-2]/b[", PatternFault::unclosed, "[", "the bracket [ is not closed"},
        {"https://h/f[]", PatternFault::empty, "[]", "the bracket [] is empty"},
        {"https://h/f[1-]", PatternFault::not_range, "[1-]",
         "the bracket [1-] is not a range such as [1-10] or [a-f]"},
        {"https://h/f[-5]", PatternFault::not_range, "[-5]", ""},
        {"https://h/f[1-2-3]", PatternFault::not_range, "[1-2-3]", ""},
        {"https://h/f[aa-b]", PatternFault::not_range, "[aa-b]", ""},
        {"https://h/f[1:2-3]", PatternFault::not_range, "[1:2-3]", ""},
        {"https://h/f[1-1234567890123456789]", PatternFault::not_range, "[1-1234567890123456789]",
         ""},
        {"https://h/f[1-9:0]", PatternFault::bad_step, "[1-9:0]",
         "the step of [1-9:0] is not a whole number above 0"},
        {"https://h/f[1-9:]", PatternFault::bad_step, "[1-9:]", ""},
        {"https://h/f[1-9:x]", PatternFault::bad_step, "[1-9:x]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // parse must throw for every row. Reaching ADD_FAILURE means it returned a pattern
        // instead.
        try {
            LinkPattern::parse(c.link);
            ADD_FAILURE() << "no error";
        } catch (const LinkPatternError& e) {
            EXPECT_EQ(e.fault(), c.fault);
            EXPECT_EQ(e.bracket(), c.bracket);
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
}

TEST(LinkPattern, OverTheCapSaysHowManyItWouldMake) {
    struct Case {
        std::string link;
        std::uint64_t count;
    };
    // Worked counts: [1-100]/[0-100] is 100 * 101 = 10,100. [0-999999999999999999] is 10^18. Two
    // such brackets would make 10^36, which exceeds uint64, so the reported count saturates.
    const Case cases[] = {
        {"https://h/[1-10001]", 10'001},
        {"https://h/[1-100]/[0-100]", 10'100},
        {"https://h/[0-999999999999999999]", 1'000'000'000'000'000'000},
        // Too many to count: the count stops at the largest number.
        {"https://h/[0-999999999999999999][0-999999999999999999]",
         std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        try {
            LinkPattern::parse(c.link);
            ADD_FAILURE() << "no error";
        } catch (const LinkPatternError& e) {
            EXPECT_EQ(e.fault(), PatternFault::too_many);
            EXPECT_EQ(e.count(), c.count);
            // The message must contain the count written in decimal, including the saturated
            // maximum.
            EXPECT_NE(std::string(e.what()).find(std::to_string(c.count)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace orvex
