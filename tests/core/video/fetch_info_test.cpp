#include <gtest/gtest.h>

#include "core/video/fetch_info.hpp"
#include "core/video/video_error.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "video_fixture.hpp"

namespace orvex {
namespace {

using FetchInfoTest = test::VideoServerTest;

const std::vector<int> kAllQualities(QUALITIES.begin(), QUALITIES.end());

TEST_F(FetchInfoTest, DirectFileIsASingleVideo) {
    const VideoInfo info = fetch_info(url("/clip.mp4"));
    EXPECT_FALSE(info.is_playlist);
    EXPECT_EQ(info.title, "clip");
    // A bare file tells nothing of its streams: every quality is offered, no audio is known.
    EXPECT_EQ(info.heights, kAllQualities);
    EXPECT_EQ(info.has_audio, false);
    EXPECT_EQ(info.ext, "mp4");
    EXPECT_FALSE(info.thumbnail.has_value());
    EXPECT_EQ(info.uploader, "");
    EXPECT_TRUE(info.entries.empty());
    expect_no_process_left();
}

TEST_F(FetchInfoTest, ManifestGivesItsHeightsAndAudio) {
    const VideoInfo info = fetch_info(url("/dash/manifest.mpd"));
    EXPECT_FALSE(info.is_playlist);
    EXPECT_EQ(info.title, "manifest");
    EXPECT_EQ(info.heights, (std::vector<int>{120, 240}));
    EXPECT_EQ(info.has_audio, true);
    EXPECT_TRUE(info.ext.has_value());
}

TEST_F(FetchInfoTest, FeedIsAPlaylistOfFlatEntriesInOrder) {
    const VideoInfo info = fetch_info(url("/feed.xml"));
    EXPECT_TRUE(info.is_playlist);
    EXPECT_EQ(info.title, "Test Channel");
    EXPECT_EQ(info.heights, kAllQualities);
    EXPECT_FALSE(info.duration.has_value());
    EXPECT_EQ(info.uploader, "");
    ASSERT_EQ(info.entries.size(), 3u);
    EXPECT_EQ(info.entries[0].title, "First clip");
    EXPECT_EQ(info.entries[0].url, url("/clip.mp4?n=1"));
    EXPECT_EQ(info.entries[0].duration, 65.0);
    EXPECT_EQ(info.entries[1].title, url("/clip.mp4?n=2"));
    EXPECT_EQ(info.entries[1].url, url("/clip.mp4?n=2"));
    EXPECT_FALSE(info.entries[1].duration.has_value());
    EXPECT_EQ(info.entries[2].title, "Third clip");
    EXPECT_EQ(info.entries[2].url, url("/clip.mp4?n=3"));
    // Flat listing: the entries themselves were not fetched.
    for (const auto& request : server().requests()) {
        EXPECT_EQ(request.path, "/feed.xml");
    }
}

struct FailureCase {
    const char* path;
    const char* code;
    const char* in_message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.path;
}

class FetchInfoFailureTest : public test::VideoServerTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchInfoFailureTest, FailureIsClassified) {
    try {
        fetch_info(url(GetParam().path));
        FAIL() << "no error";
    } catch (const VideoError& e) {
        EXPECT_EQ(e.code(), GetParam().code);
        EXPECT_NE(e.message().find(GetParam().in_message), std::string::npos) << e.message();
        EXPECT_TRUE(e.message().starts_with("ERROR:")) << e.message();
    }
    expect_no_process_left();
}

INSTANTIATE_TEST_SUITE_P(Pages, FetchInfoFailureTest,
                         ::testing::Values(FailureCase{"/missing.mp4", "network", "404"},
                                           FailureCase{"/plain.html", "unsupported",
                                                       "Unsupported URL"}));

TEST(FetchInfoRefusedTest, ARefusedConnectionIsANetworkError) {
    // Port 1 on the loopback: nothing listens there.
    try {
        fetch_info("http://127.0.0.1:1/clip.mp4");
        FAIL() << "no error";
    } catch (const VideoError& e) {
        EXPECT_EQ(e.code(), "network");
    }
}

TEST_F(FetchInfoTest, GoesThroughTheProxy) {
    test::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    // The host does not exist: only the proxy can answer.
    const VideoInfo info = fetch_info("http://media.invalid/clip.mp4", server().base_url());
    EXPECT_EQ(info.title, "clip");
    const auto requests = server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, "http://media.invalid/clip.mp4");
}

}  // namespace
}  // namespace orvex
