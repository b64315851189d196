// yt-dlp replaced by a small script on the PATH that prints what a test scripts and records
// the arguments it was given: for what the real program cannot be made to do on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "test_media.hpp"
#include "video/download.hpp"
#include "video/fetch_info.hpp"
#include "video/ffmpeg_locator.hpp"
#include "video/video_error.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class FakeYtDlpTest : public ::testing::Test {
  protected:
    FakeYtDlpTest()
        : path_var_("PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH")),
          args_var_("ORVEX_FAKE_ARGS", (tmp.path() / "args").string()) {
        const fs::path script = tmp.path() / "bin" / "yt-dlp";
        fs::create_directories(script.parent_path());
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                 "\"$ORVEX_FAKE_ARGS\"\n"
                                 "printf '%s' \"$ORVEX_FAKE_OUT\"\n"
                                 "printf '%s' \"$ORVEX_FAKE_ERR\" >&2\n"
                                 "exit \"${ORVEX_FAKE_STATUS:-0}\"\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    // What the fake writes on standard output and error, and its exit status.
    void script(const std::string& out, const std::string& err = "", int status = 0) {
        out_.emplace("ORVEX_FAKE_OUT", out);
        err_.emplace("ORVEX_FAKE_ERR", err);
        status_.emplace("ORVEX_FAKE_STATUS", std::to_string(status));
    }

    std::vector<std::string> args() const {
        std::vector<std::string> lines;
        std::ifstream in(tmp.path() / "args");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test::TempDir tmp;

  private:
    test::ScopedEnv path_var_;
    test::ScopedEnv args_var_;
    std::optional<test::ScopedEnv> out_;
    std::optional<test::ScopedEnv> err_;
    std::optional<test::ScopedEnv> status_;
};

VideoError fetch_error(const std::string& url) {
    try {
        fetch_info(url);
    } catch (const VideoError& e) {
        return e;
    }
    ADD_FAILURE() << "no VideoError";
    return VideoError("", "");
}

TEST_F(FakeYtDlpTest, TheUrlFollowsTheEndOfOptionsAndNoUserConfigurationIsRead) {
    script("{\"title\": \"t\"}");
    fetch_info("--exec=touch /tmp/x", "http://proxy:3128");

    const std::vector<std::string> argv = args();
    ASSERT_GE(argv.size(), 4u);
    EXPECT_EQ(argv[0], "--ignore-config");
    EXPECT_EQ(argv[1], "--no-cache-dir");
    EXPECT_EQ(argv[argv.size() - 2], "--");
    EXPECT_EQ(argv.back(), "--exec=touch /tmp/x");
    for (const char* option : {"--quiet", "--no-warnings", "--no-progress", "--dump-single-json",
                               "--flat-playlist", "--simulate"}) {
        EXPECT_NE(std::find(argv.begin(), argv.end(), option), argv.end()) << option;
    }
    const auto pair_at = [&](const std::string& option) {
        const auto it = std::find(argv.begin(), argv.end(), option);
        return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : std::string("(none)");
    };
    EXPECT_EQ(pair_at("--socket-timeout"), "30");
    EXPECT_EQ(pair_at("--retries"), "5");
    EXPECT_EQ(pair_at("--fragment-retries"), "5");
    EXPECT_EQ(pair_at("--proxy"), "http://proxy:3128");
    EXPECT_EQ(pair_at("--ffmpeg-location"), ffmpeg_path().value_or("(none)"));
}

struct NoInfoCase {
    const char* out;
};

void PrintTo(const NoInfoCase& c, std::ostream* os) {
    *os << '"' << c.out << '"';
}

class FakeNoInfoTest : public FakeYtDlpTest, public ::testing::WithParamInterface<NoInfoCase> {};

TEST_P(FakeNoInfoTest, NothingReturnedIsUnsupported) {
    script(GetParam().out);
    const VideoError error = fetch_error("http://h/v");
    EXPECT_EQ(error.code(), "unsupported");
    EXPECT_EQ(error.message(), "no information");
}

INSTANTIATE_TEST_SUITE_P(Outputs, FakeNoInfoTest,
                         ::testing::Values(NoInfoCase{"null\n"}, NoInfoCase{""}, NoInfoCase{"\n"}));

struct FailureTextCase {
    const char* err;
    int status;
    const char* message;
};

void PrintTo(const FailureTextCase& c, std::ostream* os) {
    *os << c.status << " " << c.message;
}

class FakeFailureTest : public FakeYtDlpTest,
                        public ::testing::WithParamInterface<FailureTextCase> {};

TEST_P(FakeFailureTest, TheFailureTextIsTheFirstErrorLineElseTheLastLine) {
    script("null\n", GetParam().err, GetParam().status);
    EXPECT_EQ(fetch_error("http://h/v").message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FakeFailureTest,
    ::testing::Values(
        FailureTextCase{"WARNING: w\nERROR: first\nERROR: second\n", 1, "ERROR: first"},
        FailureTextCase{"Usage: yt-dlp [OPTIONS] URL\n\nyt-dlp: error: no such option\n\n", 2,
                        "yt-dlp: error: no such option"},
        FailureTextCase{"", 3, "yt-dlp exited with status 3"}));

TEST_F(FakeYtDlpTest, UnreadableInformationIsAnError) {
    script("{\"title\": ");
    EXPECT_EQ(fetch_error("http://h/v").code(), "other");
}

TEST(MissingYtDlpTest, AMissingProgramIsAVideoError) {
    const test::TempDir empty;
    test::ScopedEnv path_var("PATH", empty.path().string());
    const VideoError error = fetch_error("http://h/v");
    EXPECT_EQ(error.code(), "other");
    EXPECT_TRUE(error.message().starts_with("cannot run yt-dlp")) << error.message();
}

struct Report {
    std::int64_t downloaded;
    std::optional<std::int64_t> total;
    double speed;
    std::string filename;
};

class FakeDownloadTest : public FakeYtDlpTest {
  protected:
    std::string run(DownloadOptions options = {}) {
        options.progress = [this](std::int64_t downloaded, std::optional<std::int64_t> total,
                                  double speed, const std::string& filename) {
            reports.push_back({downloaded, total, speed, filename});
        };
        return download("http://h/v", (tmp.path() / "out").string(), options);
    }

    std::vector<Report> reports;
};

TEST_F(FakeDownloadTest, ReportsCarryTheFourValues) {
    script(
        R"({"status": "downloading", "downloaded_bytes": 10, "total_bytes": 100, "speed": 2.5, "filename": "a.mp4"})"
        "\n"
        R"({"status": "downloading", "downloaded_bytes": 20, "total_bytes": 0, "total_bytes_estimate": 1234.7, "speed": null})"
        "\n"
        R"({"status": "downloading", "total_bytes": null, "total_bytes_estimate": 0})"
        "\n"
        "{not json\n"
        R"({"status": "finished", "filename": "a.mp4"})"
        "\n");
    const std::string path = run();

    const std::string out = (tmp.path() / "out").string();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].downloaded, 10);
    EXPECT_EQ(reports[0].total, 100);
    EXPECT_EQ(reports[0].speed, 2.5);
    EXPECT_EQ(reports[0].filename, out + "/a.mp4");
    EXPECT_EQ(reports[1].downloaded, 20);
    EXPECT_EQ(reports[1].total, 1234);
    EXPECT_EQ(reports[1].speed, 0.0);
    EXPECT_EQ(reports[1].filename, "");
    EXPECT_EQ(reports[2].downloaded, 0);
    EXPECT_EQ(reports[2].total, std::nullopt);
    // The finished report names the file when nothing later does.
    EXPECT_EQ(path, out + "/a.mp4");
}

TEST_F(FakeDownloadTest, ThePathAfterProcessingReplacesTheDownloadedOne) {
    script(R"({"status": "finished", "filename": "a.f1.mp4"})"
           "\n"
           R"("/elsewhere/a \u20ac.mp4")"
           "\n");
    EXPECT_EQ(run(), "/elsewhere/a \u20ac.mp4");
}

TEST_F(FakeDownloadTest, NoNamedFileGivesAnEmptyPath) {
    script("\"\"\n");
    EXPECT_EQ(run(), "");
}

TEST_F(FakeDownloadTest, AudioOnlyReturnsTheMp3BesideTheNamedFileWhenItExists) {
    DownloadOptions options;
    options.audio_only = true;
    script(R"({"status": "finished", "filename": "song.webm"})"
           "\n");
    EXPECT_EQ(run(options), (tmp.path() / "out" / "song.webm").string());

    std::ofstream(tmp.path() / "out" / "song.mp3") << "mp3";
    EXPECT_EQ(run(options), (tmp.path() / "out" / "song.mp3").string());
}

TEST_F(FakeDownloadTest, AFolderThatCannotBeCreatedFailsUnchanged) {
    std::ofstream(tmp.path() / "file") << "x";
    EXPECT_THROW(download("http://h/v", (tmp.path() / "file" / "sub").string(), {}),
                 fs::filesystem_error);
}

}  // namespace
}  // namespace orvex
