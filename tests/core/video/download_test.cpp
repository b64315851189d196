#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "core/video/download.hpp"
#include "core/video/video_error.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "video_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

struct Report {
    std::int64_t downloaded;
    std::optional<std::int64_t> total;
    double speed;
    std::string filename;
};

class DownloadTest : public test::VideoServerTest {
  protected:
    // Options with a callback that records every report.
    DownloadOptions recording(std::optional<int> height = std::nullopt) {
        DownloadOptions options;
        options.height = height;
        options.progress = [this](std::int64_t downloaded, std::optional<std::int64_t> total,
                                  double speed, const std::string& filename) {
            reports.push_back({downloaded, total, speed, filename});
        };
        return options;
    }

    void add_page(const std::string& path, const std::string& title) {
        server().add_document(path,
                              "<html><head><title>" + title +
                                  "</title></head><body><video src=\"/clip.mp4\"></video></body>"
                                  "</html>",
                              "text/html; charset=utf-8");
    }

    static std::string stream_codec(const nlohmann::json& probe, const std::string& type) {
        for (const auto& stream : probe["streams"]) {
            if (stream.value("codec_type", "") == type) {
                return stream.value("codec_name", "");
            }
        }
        return "";
    }

    test::TempDir tmp;
    std::vector<Report> reports;
    const std::string clip = test::read_text(test::media_dir() / "clip.mp4");
};

template <typename Call>
VideoError video_error_of(Call call) {
    try {
        call();
    } catch (const VideoError& e) {
        return e;
    }
    ADD_FAILURE() << "no VideoError";
    return VideoError("", "");
}

TEST_F(DownloadTest, DirectFileWithReportsIntoNewFolders) {
    const fs::path dest = tmp.path() / "new" / "folder";
    const std::string path = download(url("/clip.mp4"), dest.string(), recording());

    EXPECT_EQ(path, (dest / "clip [clip].mp4").string());
    EXPECT_EQ(test::read_text(path), clip);
    ASSERT_FALSE(reports.empty());
    std::int64_t previous = 0;
    for (const Report& report : reports) {
        EXPECT_GE(report.downloaded, previous);
        previous = report.downloaded;
        EXPECT_EQ(report.total, static_cast<std::int64_t>(clip.size()));
        EXPECT_GE(report.speed, 0.0);
        EXPECT_EQ(report.filename, path);
    }
    EXPECT_EQ(reports.back().downloaded, static_cast<std::int64_t>(clip.size()));
    expect_no_process_left();
}

TEST_F(DownloadTest, AFeedOfThreeEntriesDownloadsItsFirstAlone) {
    const std::string path = download(url("/feed.xml"), tmp.path().string(), recording());

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].string(), path);
    EXPECT_EQ(test::read_text(path), clip);
    for (const auto& request : server().requests()) {
        if (request.path == "/clip.mp4") {
            EXPECT_EQ(request.target, "/clip.mp4?n=1");
        }
    }
    expect_no_process_left();
}

TEST_F(DownloadTest, AFileOfUnknownHeightDoesNotMeetAHeightBound) {
    const VideoError error =
        video_error_of([&] { download(url("/clip.mp4"), tmp.path().string(), recording(1080)); });
    EXPECT_EQ(error.code(), "other");
    EXPECT_NE(error.message().find("format is not available"), std::string::npos)
        << error.message();
}

TEST_F(DownloadTest, MergesSeparateStreamsIntoMp4WithinTheHeight) {
    const std::string path =
        download(url("/dash/manifest.mpd"), tmp.path().string(), recording(120));

    EXPECT_EQ(path, (tmp.path() / "manifest [manifest].mp4").string());
    const nlohmann::json probe = test::probe(path);
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    EXPECT_EQ(stream_codec(probe, "video"), "h264");
    EXPECT_EQ(stream_codec(probe, "audio"), "aac");
    for (const auto& stream : probe["streams"]) {
        if (stream["codec_type"] == "video") {
            EXPECT_EQ(stream["height"], 120);
        }
    }
    // Fragmented streams only estimate their size; the estimate stands in for the total.
    ASSERT_FALSE(reports.empty());
    for (const Report& report : reports) {
        EXPECT_GT(report.total.value_or(0), 0);
    }
    expect_no_process_left();
}

TEST_F(DownloadTest, MergesWebmStreamsIntoWebm) {
    DownloadOptions options = recording();
    options.container = "webm";
    const std::string path = download(url("/dash/manifest.mpd"), tmp.path().string(), options);

    EXPECT_EQ(path, (tmp.path() / "manifest [manifest].webm").string());
    const nlohmann::json probe = test::probe(path);
    EXPECT_NE(probe["format"]["format_name"].get<std::string>().find("webm"), std::string::npos);
    EXPECT_EQ(stream_codec(probe, "video"), "vp9");
    EXPECT_EQ(stream_codec(probe, "audio"), "opus");
}

TEST_F(DownloadTest, ExtractsTheAudioAsMp3) {
    DownloadOptions options = recording(720);
    options.audio_only = true;
    options.container = "webm";
    const std::string path = download(url("/clip.mp4"), tmp.path().string(), options);

    EXPECT_EQ(path, (tmp.path() / "clip [clip].mp3").string());
    const nlohmann::json probe = test::probe(path);
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "mp3");
    EXPECT_EQ(probe["streams"][0]["bit_rate"], "192000");
    expect_no_process_left();
}

TEST_F(DownloadTest, TitleIsCutTo150BytesWithoutSplittingACharacter) {
    // One byte and then three-byte characters: 150 bytes would end inside the fiftieth.
    std::string title = "a";
    for (int i = 0; i < 60; ++i) {
        title += "\u20ac";
    }
    add_page("/long.html", title);
    const std::string path = download(url("/long.html"), tmp.path().string(), recording());

    const std::string name = fs::path(path).filename().string();
    ASSERT_TRUE(name.ends_with("].mp4")) << name;
    const size_t bracket = name.rfind(" [");
    ASSERT_NE(bracket, std::string::npos) << name;
    EXPECT_EQ(name.substr(0, bracket), title.substr(0, 1 + 49 * 3));
    EXPECT_EQ(test::read_text(path), clip);
}

TEST_F(DownloadTest, NamesAreSafeForWindows) {
    add_page("/bad.html", "What? A: &quot;clip&quot; &lt;1|2&gt; *");
    const std::string path = download(url("/bad.html"), tmp.path().string(), recording());

    const std::string name = fs::path(path).filename().string();
    EXPECT_TRUE(name.starts_with("What")) << name;
    EXPECT_EQ(name.find_first_of("<>:\"\\|?*"), std::string::npos) << name;
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(DownloadTest, ContinuesAPartFile) {
    const size_t half = clip.size() / 2;
    std::ofstream(tmp.path() / "clip [clip].mp4.part", std::ios::binary) << clip.substr(0, half);

    const std::string path = download(url("/clip.mp4"), tmp.path().string(), recording());

    EXPECT_EQ(test::read_text(path), clip);
    const auto requests = server().requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
        return request.range == "bytes=" + std::to_string(half) + "-";
    }));
}

TEST_F(DownloadTest, NeverOverwritesAFinishedFile) {
    const fs::path existing = tmp.path() / "clip [clip].mp4";
    std::ofstream(existing) << "kept";

    const std::string path = download(url("/clip.mp4"), tmp.path().string(), recording());

    EXPECT_EQ(path, existing.string());
    EXPECT_EQ(test::read_text(existing), "kept");
}

TEST_F(DownloadTest, GoesThroughTheProxy) {
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    DownloadOptions options = recording();
    options.proxy = server().base_url();
    // The host does not exist: only the proxy can answer.
    const std::string path =
        download("http://media.invalid/clip.mp4", tmp.path().string(), options);

    EXPECT_EQ(test::read_text(path), clip);
    for (const auto& request : server().requests()) {
        EXPECT_EQ(request.target, "http://media.invalid/clip.mp4");
    }
}

TEST_F(DownloadTest, CancelSetBeforeTheStartEndsAtOnce) {
    DownloadOptions options = recording();
    auto cancel = std::make_shared<CancelFlag>();
    cancel->set();
    options.cancel = cancel;

    EXPECT_THROW(download(url("/clip.mp4"), tmp.path().string(), options), Cancelled);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(server().requests().empty());
}

TEST_F(DownloadTest, CancelSetBeforeTheFirstReportEndsAtIt) {
    // Set while yt-dlp reads the page, before any report.
    auto cancel = std::make_shared<CancelFlag>();
    server().on_request([&, hook = server_hook()](const test::MediaServer::Request& request) {
        hook(request);
        cancel->set();
    });
    DownloadOptions options = recording();
    options.cancel = cancel;

    EXPECT_THROW(download(url("/clip.mp4"), tmp.path().string(), options), Cancelled);
    EXPECT_TRUE(reports.empty());
    expect_no_process_left();
}

TEST_F(DownloadTest, CancelInTheMiddleEndsAtTheNextReport) {
    // Slowed down so that the transfer is still running when the flag is set.
    DownloadOptions options = recording();
    options.rate_limit = 20000;
    auto cancel = std::make_shared<CancelFlag>();
    options.cancel = cancel;
    const ProgressCallback record = options.progress;
    options.progress = [&](std::int64_t downloaded, std::optional<std::int64_t> total, double speed,
                           const std::string& filename) {
        record(downloaded, total, speed, filename);
        cancel->set();
    };

    EXPECT_THROW(download(url("/clip.mp4"), tmp.path().string(), options), Cancelled);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_LT(reports[0].downloaded, static_cast<std::int64_t>(clip.size()));
    EXPECT_FALSE(fs::exists(tmp.path() / "clip [clip].mp4"));
    expect_no_process_left();
}

TEST_F(DownloadTest, AnExceptionOfTheCallbackPassesThroughAndEndsYtDlp) {
    DownloadOptions options;
    options.height = std::nullopt;
    options.progress = [](std::int64_t, std::optional<std::int64_t>, double, const std::string&) {
        throw std::logic_error("callback failed");
    };

    EXPECT_THROW(download(url("/clip.mp4"), tmp.path().string(), options), std::logic_error);
    expect_no_process_left();
}

TEST_F(DownloadTest, AFailureWhileCancelledIsACancel) {
    // Set when the request arrives, so the 404 comes back with the flag set and no report.
    auto cancel = std::make_shared<CancelFlag>();
    server().on_request([&, hook = server_hook()](const test::MediaServer::Request& request) {
        hook(request);
        cancel->set();
    });
    DownloadOptions options = recording();
    options.cancel = cancel;

    EXPECT_THROW(download(url("/missing.mp4"), tmp.path().string(), options), Cancelled);
    expect_no_process_left();
}

struct FailureCase {
    const char* path;
    const char* code;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.path;
}

class DownloadFailureTest : public DownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, FailureIsClassified) {
    const VideoError error =
        video_error_of([&] { download(url(GetParam().path), tmp.path().string(), recording()); });
    EXPECT_EQ(error.code(), GetParam().code) << error.message();
    expect_no_process_left();
}

INSTANTIATE_TEST_SUITE_P(Pages, DownloadFailureTest,
                         ::testing::Values(FailureCase{"/missing.mp4", "network"},
                                           FailureCase{"/plain.html", "unsupported"}));

TEST_F(DownloadTest, Mp3WithoutFfmpegFailsBeforeAnyRequest) {
    const test::TempDir empty;
    test::ScopedEnv path_var("PATH", empty.path().string());
    DownloadOptions options = recording();
    options.audio_only = true;
    const fs::path dest = tmp.path() / "audio" / "here";

    const VideoError error =
        video_error_of([&] { download(url("/clip.mp4"), dest.string(), options); });

    EXPECT_EQ(error.code(), "other");
    EXPECT_EQ(error.message(), "FFmpeg is required for MP3");
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_TRUE(server().requests().empty());
}

bool has_pair(const std::vector<std::string>& args, const std::string& option,
              const std::string& value) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option && args[i + 1] == value) {
            return true;
        }
    }
    return false;
}

bool has(const std::vector<std::string>& args, const std::string& option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

TEST(DownloadOptionsTest, UnsetLimitsAndProxyAddNothing) {
    const std::vector<std::string> plain = download_options({});
    EXPECT_FALSE(has(plain, "--limit-rate"));
    EXPECT_FALSE(has(plain, "--proxy"));
    EXPECT_TRUE(has_pair(plain, "--merge-output-format", "mp4"));
    EXPECT_TRUE(has_pair(plain, "--format",
                         "bv[ext=mp4][height<=1080]+ba[ext=m4a]/bv[height<=1080]+ba/"
                         "b[ext=mp4][height<=1080]/b[height<=1080]"));

    DownloadOptions set;
    set.rate_limit = 5000;
    set.proxy = "socks5://127.0.0.1:1080";
    const std::vector<std::string> limited = download_options(set);
    EXPECT_TRUE(has_pair(limited, "--limit-rate", "5000"));
    // The proxy goes through yt-dlp's environment, never its command line.
    EXPECT_FALSE(has(limited, "--proxy"));
}

TEST(DownloadOptionsTest, AudioOnlyIgnoresHeightAndContainer) {
    DownloadOptions options;
    options.audio_only = true;
    options.height = 480;
    options.container = "webm";
    const std::vector<std::string> args = download_options(options);
    EXPECT_TRUE(has_pair(args, "--format", "ba/b"));
    EXPECT_TRUE(has_pair(args, "--audio-format", "mp3"));
    EXPECT_TRUE(has_pair(args, "--audio-quality", "192K"));
    EXPECT_FALSE(has(args, "--merge-output-format"));
}

}  // namespace
}  // namespace orvex
