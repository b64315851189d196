/*
 * Checks the header-list helpers, where names match without regard to letter case. Setting a name
 * replaces all of its entries with one entry at the first one's place, or appends it when the name
 * is new. Merging lets overrides replace defaults, and removing drops every spelling of a name.
 */
#include <gtest/gtest.h>

#include "core/engine/http_headers.hpp"

namespace orvex {
namespace {

// All three spellings of range collapse into one entry. That entry takes the caller's spelling and
// sits where the first match stood, ahead of Accept.
TEST(SetHeader, ReplacesEveryEntryOfTheNameByOneInTheFirstPlace) {
    Headers headers{{"range", "bytes=1-"}, {"Accept", "*/*"}, {"RANGE", "bytes=2-"}};
    set_header(headers, "Range", "bytes=0-0");
    const Headers expected{{"Range", "bytes=0-0"}, {"Accept", "*/*"}};
    EXPECT_EQ(headers, expected);
}

TEST(SetHeader, AppendsANewName) {
    Headers headers{{"Accept", "*/*"}};
    set_header(headers, "X-New", "1");
    const Headers expected{{"Accept", "*/*"}, {"X-New", "1"}};
    EXPECT_EQ(headers, expected);
}

// The last override of a name wins and takes the place of that name's default. An override name
// absent from the defaults is appended after them, so each name appears once.
TEST(MergeHeaders, OverridesTakeTheDefaultsPlaceWithoutDuplicates) {
    const Headers defaults{{"User-Agent", "a"}, {"Accept", "*/*"}};
    const Headers overrides{{"accept", "text/html"}, {"Cookie", "x=1"}, {"ACCEPT", "image/png"}};
    const Headers expected{{"User-Agent", "a"}, {"ACCEPT", "image/png"}, {"Cookie", "x=1"}};
    EXPECT_EQ(merge_headers(defaults, overrides), expected);
}

// The mixed-case entries on both sides of Accept go, and find_header then finds nothing in any
// case.
TEST(RemoveHeader, RemovesEveryLetterCase) {
    Headers headers{{"If-Range", "a"}, {"Accept", "*/*"}, {"if-range", "b"}};
    remove_header(headers, "IF-RANGE");
    EXPECT_EQ(headers, (Headers{{"Accept", "*/*"}}));
    EXPECT_FALSE(find_header(headers, "if-range"));
}

}  // namespace
}  // namespace orvex
