// yt-dlp replaced by a small script on the PATH that prints what a test scripts and records
// the arguments it was given: for what the real program cannot be made to do on demand.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>

#include "core/video/download.hpp"
#include "core/video/fetch_info.hpp"
#include "core/video/ffmpeg_locator.hpp"
#include "core/video/video_error.hpp"
#include "eventually.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "test_media.hpp"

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
                                 "printf '%s|%s|%s|%s|%s\\n' \"$http_proxy\" \"$HTTPS_PROXY\" "
                                 "\"$all_proxy\" \"$ALL_PROXY\" \"$no_proxy\" > "
                                 "\"$ORVEX_FAKE_ARGS.env\"\n"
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

    // The proxy variables yt-dlp was started with: http_proxy|HTTPS_PROXY|all_proxy|ALL_PROXY|
    // no_proxy.
    std::string proxy_env() const {
        std::ifstream in(tmp.path() / "args.env");
        std::string line;
        std::getline(in, line);
        return line;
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
    test::ScopedEnv exempt("no_proxy", "*");
    fetch_info("--exec=touch /tmp/x", "http://user:s3cret@proxy:3128");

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
    EXPECT_EQ(pair_at("--ffmpeg-location"), ffmpeg_path().value_or("(none)"));
    // The proxy and its password reach yt-dlp through its environment, where other users cannot
    // read them, and no inherited exemption applies.
    EXPECT_EQ(pair_at("--proxy"), "(none)");
    for (const std::string& arg : argv) {
        EXPECT_EQ(arg.find("s3cret"), std::string::npos) << arg;
    }
    const std::string proxy = "http://user:s3cret@proxy:3128";
    EXPECT_EQ(proxy_env(), proxy + "|" + proxy + "|" + proxy + "|" + proxy + "|");
}

TEST_F(FakeYtDlpTest, NoProxyLeavesTheEnvironmentAlone) {
    script("{\"title\": \"t\"}");
    test::ScopedEnv inherited("http_proxy", "http://inherited:1");
    fetch_info("http://h/v");
    EXPECT_TRUE(proxy_env().starts_with("http://inherited:1|")) << proxy_env();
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

TEST_F(FakeDownloadTest, NumbersOutOfRangeAreClamped) {
    script(
        R"({"status": "downloading", "downloaded_bytes": 1e300, "total_bytes": 9.3e18, "speed": 1e308})"
        "\n"
        R"({"status": "downloading", "downloaded_bytes": -1e300, "total_bytes": -5, "total_bytes_estimate": 1e19})"
        "\n");
    run();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].downloaded, most);
    EXPECT_EQ(reports[0].total, most);
    EXPECT_EQ(reports[1].downloaded, 0);
    EXPECT_EQ(reports[1].total, most);  // a negative total counts as none: the estimate
}

TEST_F(FakeDownloadTest, AVideoItemDownloadsOneEntryAndItsProxyStaysOffTheCommandLine) {
    script("\"\"\n");
    DownloadOptions options;
    options.proxy = "socks5://me:pw@127.0.0.1:1080";
    run(options);
    const std::vector<std::string> argv = args();
    const auto at = std::find(argv.begin(), argv.end(), "--playlist-items");
    ASSERT_NE(at, argv.end());
    EXPECT_EQ(*(at + 1), "1");
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--no-playlist"), argv.end());
    // Flags that stop after N downloads change the exit status: not used.
    EXPECT_EQ(std::find(argv.begin(), argv.end(), "--max-downloads"), argv.end());
    for (const std::string& arg : argv) {
        EXPECT_EQ(arg.find("pw@"), std::string::npos) << arg;
    }
    EXPECT_TRUE(proxy_env().starts_with(options.proxy + "|")) << proxy_env();
}

TEST_F(FakeDownloadTest, ACancelReachesAYtDlpThatReportsNothing) {
    // A yt-dlp stuck in a merge or on a stalled connection writes nothing for a long time.
    // It waits for a child of its own, as yt-dlp waits for FFmpeg.
    const fs::path script_path = tmp.path() / "bin" / "yt-dlp";
    std::ofstream(script_path) << "#!/bin/sh\n"
                                  "sleep 60 &\n"
                                  "echo $$ $! > \"$ORVEX_FAKE_ARGS.tmp\"\n"
                                  "mv \"$ORVEX_FAKE_ARGS.tmp\" \"$ORVEX_FAKE_ARGS.pid\"\n"
                                  "wait\n";
    fs::permissions(script_path, fs::perms::owner_all);
    auto cancel = std::make_shared<CancelFlag>();
    DownloadOptions options;
    options.cancel = cancel;
    auto done = std::async(std::launch::async, [&] {
        return download("http://h/v", (tmp.path() / "out").string(), options);
    });
    const fs::path pid_file = tmp.path() / "args.pid";
    ASSERT_TRUE(test::eventually([&] { return fs::exists(pid_file); }));
    pid_t script_pid = 0;
    pid_t sleep_pid = 0;
    std::ifstream(pid_file) >> script_pid >> sleep_pid;
    ASSERT_GT(script_pid, 0);
    ASSERT_GT(sleep_pid, 0);
    ASSERT_EQ(test::group_of(sleep_pid), script_pid);
    cancel->set();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_THROW(done.get(), Cancelled);
    // The script was reaped. Its child, which nobody waits for, got the group's SIGKILL; a loaded
    // machine may take a moment to schedule it to its end.
    errno = 0;
    EXPECT_EQ(::kill(script_pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(test::eventually([&] { return test::live_members(script_pid).empty(); }));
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
