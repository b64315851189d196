#include "core/utils/unique_path.hpp"

#include "core/utils/file_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "temp_dir.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class UniquePathTest : public ::testing::Test {
  protected:
    void touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }
    std::string path(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
};

TEST_F(UniquePathTest, ExistingNamesGetTheFirstFreeCounter) {
    struct Case {
        std::vector<std::string> present;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "file.zip", "file.zip"},
        {{"file.zip"}, "file.zip", "file (1).zip"},
        {{"file.zip.orvexpart"}, "file.zip", "file (1).zip"},
        {{"file.zip", "file (1).zip"}, "file.zip", "file (2).zip"},
        {{"file.zip", "file (1).zip.orvexpart"}, "file.zip", "file (2).zip"},
        {{"README"}, "README", "README (1)"},
        {{".bashrc"}, ".bashrc", ".bashrc (1)"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {{"name."}, "name.", "name (1)."},
        // Every companion file of a candidate reserves it: a new download there would resume
        // from another's metadata or part file.
        {{"file.zip.orvexmeta"}, "file.zip", "file (1).zip"},
        {{"file.zip.orvexmeta.tmp"}, "file.zip", "file (1).zip"},
        {{"file.zip.orvexmeta", "file (1).zip.orvexmeta.tmp"}, "file.zip", "file (2).zip"},
        // A companion of another name, or a name merely starting like one, reserves nothing.
        {{"file.zip.orvexpart.orvexpart", "file.zip.orvexmetadata"}, "file.zip", "file.zip"},
        // A numbered name is not renumbered: the counter is appended to its stem.
        {{"file (1).zip"}, "file (1).zip", "file (1) (1).zip"},
    };
    for (const auto& c : cases) {
        for (const auto& name : c.present) {
            touch(name);
        }
        EXPECT_EQ(unique_path(dir_.path().string(), c.name), path(c.expected)) << c.name;
        for (const auto& name : c.present) {
            fs::remove(dir_ / name);
        }
    }
}

TEST_F(UniquePathTest, AFolderOfTheSameNameCounts) {
    fs::create_directory(dir_ / "file.zip");
    EXPECT_EQ(unique_path(dir_.path().string(), "file.zip"), path("file (1).zip"));
}

TEST_F(UniquePathTest, ADanglingLinkCounts) {
    fs::create_symlink(dir_ / "nowhere", dir_ / "file.zip");
    EXPECT_EQ(unique_path(dir_.path().string(), "file.zip"), path("file (1).zip"));
}

TEST_F(UniquePathTest, TakenPathsAreSkippedAndAskedAboutAsFullPaths) {
    touch("file (1).zip");
    const std::set<std::string> queued = {path("file.zip"), path("file (2).zip")};
    std::vector<std::string> asked;
    const auto taken = [&](const std::string& candidate) {
        asked.push_back(candidate);
        return queued.contains(candidate);
    };
    EXPECT_EQ(unique_path(dir_.path().string(), "file.zip", taken), path("file (3).zip"));
    // "file (1).zip" exists on disk, so the predicate need not be asked about it.
    EXPECT_EQ(asked, (std::vector<std::string>{path("file.zip"), path("file (2).zip"),
                                               path("file (3).zip")}));
}

TEST_F(UniquePathTest, NonAsciiNamesKeepTheirCharacters) {
    touch("تقرير.pdf");
    EXPECT_EQ(unique_path(dir_.path().string(), "تقرير.pdf"), path("تقرير (1).pdf"));
}

TEST_F(UniquePathTest, NumberedVariantsOfALongNameStayWithinTheByteBudget) {
    // A sanitised name at the byte limit: the counter takes its room from the stem, by whole
    // characters, and the extension stays.
    std::string stem;
    for (int i = 0; i < 118; ++i) {
        stem += "é";
    }
    const std::string name = stem + ".zip";
    ASSERT_EQ(name.size(), 240u);
    touch(name);
    const std::string first = fs::path(unique_path(dir_.path().string(), name)).filename().string();
    EXPECT_LE(first.size(), kMaxNameBytes);
    EXPECT_TRUE(first.ends_with(" (1).zip")) << first;
    EXPECT_EQ(first, stem.substr(0, 2 * 116) + " (1).zip");
    // The download's temporary metadata name fits the file system's 255 bytes, so it can be made.
    std::ofstream(dir_ / (first + ".orvexmeta.tmp")) << "x";
    EXPECT_TRUE(fs::exists(dir_ / (first + ".orvexmeta.tmp")));

    touch(first);
    const std::string second =
        fs::path(unique_path(dir_.path().string(), name)).filename().string();
    EXPECT_EQ(second, stem.substr(0, 2 * 116) + " (2).zip");
}

TEST_F(UniquePathTest, MissingFolderMeansEveryNameIsFree) {
    const std::string missing = (dir_ / "not-created").string();
    EXPECT_EQ(unique_path(missing, "file.zip"), (dir_ / "not-created" / "file.zip").string());
}

}  // namespace
}  // namespace orvex
