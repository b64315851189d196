/*
 * Checks the extension table and category_for. The category list follows the table's order with
 * other last, and a name's category comes from the text after its last dot, in any letter case,
 * with other when nothing matches.
 */
#include "core/utils/categories.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace orvex {
namespace {

TEST(Categories, ListIsTheExtensionMapInOrderFollowedByOther) {
    // ASSERT stops the test on a length mismatch, before the loop can index CATEGORIES past its
    // end.
    ASSERT_EQ(CATEGORIES.size(), CATEGORY_EXT.size() + 1);
    for (std::size_t i = 0; i < CATEGORY_EXT.size(); ++i) {
        EXPECT_EQ(CATEGORIES[i], CATEGORY_EXT[i].category);
    }
    EXPECT_EQ(CATEGORIES.back(), "other");
    EXPECT_EQ(CATEGORIES.front(), "video");
    EXPECT_EQ(CATEGORY_EXT[5].category, "images");
}

TEST(Categories, EveryExtensionMapsToItsOwnCategoryInAnyCase) {
    // Fails as well when an extension sits in two sets, since the first set would claim it.
    for (const auto& [category, extensions] : CATEGORY_EXT) {
        for (const auto extension : extensions) {
            std::string upper(extension);
            for (char& c : upper) {
                // The cast to unsigned char keeps std::toupper defined for bytes above 0x7F.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            EXPECT_EQ(category_for("file." + std::string(extension)), category) << extension;
            EXPECT_EQ(category_for("FILE." + upper), category) << upper;
        }
    }
}

TEST(Categories, Table) {
    struct Case {
        std::string name;
        std::string_view expected;
    };
    // Only the last dot-separated part counts, so archive.tar.gz is archives and report.pdf.part
    // is other. A name with only dots before that part, such as .mp4 or ..mp4, has no extension,
    // while a..mp4 does.
    const Case cases[] = {
        {"Movie.MKV", "video"},
        {"archive.tar.gz", "archives"},
        {".mp4", "other"},
        {"README", "other"},
        {"", "other"},
        {"name.", "other"},
        {"report.pdf.part", "other"},
        {"song.Mp3", "audio"},
        {"setup.exe", "programs"},
        {"photo.jpeg", "images"},
        {"data.json", "documents"},
        {"clip.ts", "video"},
        {"..mp4", "other"},
        {"a..mp4", "video"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(category_for(c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace orvex
