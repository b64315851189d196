#include <gtest/gtest.h>

#include <optional>

#include "core/video/format_selector.hpp"

namespace orvex {
namespace {

struct SelectorCase {
    std::optional<int> height;
    const char* container;
    const char* rule;
};

void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << c.height.value_or(-1) << " " << c.container;
}

class FormatSelectorTest : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(FormatSelectorTest, GivesTheOrderedAlternatives) {
    EXPECT_EQ(format_selector(GetParam().height, GetParam().container), GetParam().rule);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatSelectorTest,
    ::testing::Values(
        SelectorCase{1080, "mp4",
                     "bv[ext=mp4][height<=1080]+ba[ext=m4a]/bv[height<=1080]+ba/"
                     "b[ext=mp4][height<=1080]/b[height<=1080]"},
        SelectorCase{720, "webm",
                     "bv[ext=webm][height<=720]+ba[ext=webm]/bv[height<=720]+ba/b[height<=720]"},
        // No height, or 0, drops every bound.
        SelectorCase{std::nullopt, "mp4", "bv[ext=mp4]+ba[ext=m4a]/bv+ba/b[ext=mp4]/b"},
        SelectorCase{0, "mp4", "bv[ext=mp4]+ba[ext=m4a]/bv+ba/b[ext=mp4]/b"},
        SelectorCase{std::nullopt, "webm", "bv[ext=webm]+ba[ext=webm]/bv+ba/b"},
        SelectorCase{0, "webm", "bv[ext=webm]+ba[ext=webm]/bv+ba/b"},
        // Any container other than "webm" takes the four-alternative rule.
        SelectorCase{480, "mkv",
                     "bv[ext=mp4][height<=480]+ba[ext=m4a]/bv[height<=480]+ba/"
                     "b[ext=mp4][height<=480]/b[height<=480]"},
        SelectorCase{2160, "",
                     "bv[ext=mp4][height<=2160]+ba[ext=m4a]/bv[height<=2160]+ba/"
                     "b[ext=mp4][height<=2160]/b[height<=2160]"}));

}  // namespace
}  // namespace orvex
