#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/video/ffmpeg_locator.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

void make_file(const fs::path& file, bool executable) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/true\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
}

TEST(FfmpegLocatorTest, FirstExecutableOnThePathWins) {
    TempDir tmp;
    const fs::path a = tmp.path() / "a";
    const fs::path b = tmp.path() / "b";
    const fs::path c = tmp.path() / "c";
    const fs::path d = tmp.path() / "d";
    make_file(a / "ffmpeg", false);        // not executable
    fs::create_directories(b / "ffmpeg");  // a folder
    make_file(c / "ffmpeg", true);
    make_file(d / "ffmpeg", true);
    const fs::path program = tmp.path() / "program";
    make_file(program / "ffmpeg", true);

    const std::string path_var = a.string() + ":" + b.string() + ":" + tmp.path().string() +
                                 "/missing:" + c.string() + ":" + d.string();
    EXPECT_EQ(find_ffmpeg_in(path_var, program), (c / "ffmpeg").string());
}

TEST(FfmpegLocatorTest, EntriesThatNameTheCurrentFolderArePassedBy) {
    TempDir tmp;
    make_file(tmp.path() / "ffmpeg", true);
    make_file(tmp.path() / "rel" / "ffmpeg", true);
    const fs::path c = tmp.path() / "c";
    make_file(c / "ffmpeg", true);

    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    const auto found = find_ffmpeg_in(":rel:" + c.string(), fs::path());
    fs::current_path(before);
    EXPECT_EQ(found, (c / "ffmpeg").string());
}

TEST(FfmpegLocatorTest, FallsBackToTheProgramFolderThenItsFfmpegSubfolder) {
    TempDir tmp;
    const fs::path empty = tmp.path() / "empty";
    fs::create_directories(empty);

    const fs::path flat = tmp.path() / "flat";
    make_file(flat / "ffmpeg", true);
    EXPECT_EQ(find_ffmpeg_in(empty.string(), flat), (flat / "ffmpeg").string());

    const fs::path nested = tmp.path() / "nested";
    make_file(nested / "ffmpeg" / "ffmpeg", true);
    EXPECT_EQ(find_ffmpeg_in(empty.string(), nested), (nested / "ffmpeg" / "ffmpeg").string());

    const fs::path bare = tmp.path() / "bare";
    make_file(bare / "ffmpeg" / "ffmpeg", false);
    EXPECT_EQ(find_ffmpeg_in(empty.string(), bare), std::nullopt);
    EXPECT_EQ(find_ffmpeg_in(empty.string(), fs::path()), std::nullopt);
}

TEST(FfmpegLocatorTest, ThePathIsReadAfreshOnEveryCall) {
    TempDir tmp;
    const fs::path empty = tmp.path() / "empty";
    fs::create_directories(empty);
    const fs::path tools = tmp.path() / "tools";
    make_file(tools / "ffmpeg", true);

    {
        ScopedEnv path("PATH", empty.string());
        EXPECT_EQ(ffmpeg_path(), std::nullopt);
    }
    {
        ScopedEnv path("PATH", empty.string() + ":" + tools.string());
        EXPECT_EQ(ffmpeg_path(), (tools / "ffmpeg").string());
    }
}

}  // namespace
}  // namespace orvex
