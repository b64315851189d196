#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/video/video_info.hpp"

namespace orvex {
namespace {

using nlohmann::json;

const std::vector<int> kAllQualities{360, 480, 720, 1080, 1440, 2160};

TEST(VideoInfoTest, QualitiesAscend) {
    EXPECT_EQ(std::vector<int>(QUALITIES.begin(), QUALITIES.end()), kAllQualities);
}

TEST(VideoInfoTest, PlaylistKeepsUsableEntriesInOrder) {
    const VideoInfo info = parse_video_info(json::parse(R"({
        "_type": "playlist", "title": "Mix", "uploader": "Ann", "channel": "Ann's",
        "duration": 99, "thumbnail": "http://h/p.jpg",
        "entries": [
            {"url": "http://h/1", "title": "One", "duration": 61.5},
            null,
            {},
            {"webpage_url": "http://h/2"},
            {"title": "no link at all", "duration": 3},
            {"url": "", "webpage_url": "http://h/3", "title": "Three", "duration": null}
        ]})"));
    EXPECT_TRUE(info.is_playlist);
    EXPECT_EQ(info.title, "Mix");
    EXPECT_EQ(info.uploader, "Ann");
    EXPECT_EQ(info.thumbnail, "http://h/p.jpg");
    EXPECT_EQ(info.heights, kAllQualities);
    EXPECT_FALSE(info.duration.has_value());
    EXPECT_FALSE(info.has_audio.has_value());
    EXPECT_FALSE(info.ext.has_value());
    ASSERT_EQ(info.entries.size(), 3u);
    EXPECT_EQ(info.entries[0].title, "One");
    EXPECT_EQ(info.entries[0].url, "http://h/1");
    EXPECT_EQ(info.entries[0].duration, 61.5);
    // No title: the link stands in for it.
    EXPECT_EQ(info.entries[1].title, "http://h/2");
    EXPECT_EQ(info.entries[1].url, "http://h/2");
    EXPECT_FALSE(info.entries[1].duration.has_value());
    EXPECT_EQ(info.entries[2].title, "Three");
    EXPECT_EQ(info.entries[2].url, "http://h/3");
    EXPECT_FALSE(info.entries[2].duration.has_value());
}

TEST(VideoInfoTest, AnEntriesListMakesAPlaylistEvenWhenEmptyAndUnmarked) {
    const VideoInfo info = parse_video_info(json::parse(R"({"entries": [], "channel": "Ch"})"));
    EXPECT_TRUE(info.is_playlist);
    EXPECT_TRUE(info.entries.empty());
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.uploader, "Ch");
    EXPECT_FALSE(info.thumbnail.has_value());
}

TEST(VideoInfoTest, PlaylistFallsBackToTheLastThumbnailButAVideoDoesNot) {
    const json thumbnails = json::parse(R"([{"url": "http://h/small.jpg"},
                                            {"url": "http://h/large.jpg"}])");
    json playlist = {{"_type", "playlist"}, {"entries", json::array()}};
    playlist["thumbnails"] = thumbnails;
    EXPECT_EQ(parse_video_info(playlist).thumbnail, "http://h/large.jpg");

    json video = {{"id", "v"}, {"thumbnails", thumbnails}};
    EXPECT_FALSE(parse_video_info(video).thumbnail.has_value());
    video["thumbnail"] = "http://h/own.jpg";
    EXPECT_EQ(parse_video_info(video).thumbnail, "http://h/own.jpg");
}

TEST(VideoInfoTest, VideoHeightsComeFromFormatsWithVideo) {
    const VideoInfo info = parse_video_info(json::parse(R"({
        "_type": "video", "title": "Clip", "duration": 12.25, "channel": "Chan", "ext": "webm",
        "formats": [
            {"height": 720, "vcodec": "avc1", "acodec": "none"},
            {"height": 360, "vcodec": "vp9", "acodec": "none"},
            {"height": 720, "vcodec": "vp9"},
            {"height": 1080, "vcodec": "none", "acodec": "none"},
            {"height": 480, "acodec": "mp4a"},
            {"height": 0, "vcodec": "avc1"},
            {"vcodec": "avc1"},
            {"height": null, "vcodec": "avc1"}
        ]})"));
    EXPECT_FALSE(info.is_playlist);
    EXPECT_EQ(info.title, "Clip");
    EXPECT_EQ(info.duration, 12.25);
    EXPECT_EQ(info.uploader, "Chan");
    EXPECT_EQ(info.heights, (std::vector<int>{360, 720}));
    EXPECT_EQ(info.has_audio, true);
    EXPECT_EQ(info.ext, "webm");
    EXPECT_TRUE(info.entries.empty());
}

struct NoHeightCase {
    const char* info;
    bool has_audio;
};

void PrintTo(const NoHeightCase& c, std::ostream* os) {
    *os << c.info;
}

class VideoWithoutHeightsTest : public ::testing::TestWithParam<NoHeightCase> {};

TEST_P(VideoWithoutHeightsTest, OffersEveryQuality) {
    const VideoInfo info = parse_video_info(json::parse(GetParam().info));
    EXPECT_FALSE(info.is_playlist);
    EXPECT_EQ(info.heights, kAllQualities);
    EXPECT_EQ(info.has_audio, GetParam().has_audio);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VideoWithoutHeightsTest,
    ::testing::Values(
        NoHeightCase{R"({"id": "a"})", false}, NoHeightCase{R"({"formats": []})", false},
        NoHeightCase{R"({"formats": [{"vcodec": null, "acodec": null, "ext": "mp4"}]})", false},
        NoHeightCase{R"({"formats": [{"height": 720, "vcodec": "none", "acodec": "opus"}]})", true},
        NoHeightCase{R"({"formats": [{"height": 720, "acodec": "none"}]})", false}));

TEST(VideoInfoTest, HeightsOutOfRangeAreClamped) {
    const VideoInfo info = parse_video_info(json::parse(R"({
        "title": "Clip",
        "formats": [
            {"height": 1e30, "vcodec": "avc1"},
            {"height": -1e30, "vcodec": "avc1"},
            {"height": 1080.9, "vcodec": "avc1"}
        ]})"));
    EXPECT_EQ(info.heights, (std::vector<int>{std::numeric_limits<int>::min(), 1080,
                                              std::numeric_limits<int>::max()}));
}

TEST(VideoInfoTest, VideoWithoutTitleIsCalledVideoAndMissingFieldsStayAbsent) {
    const VideoInfo info = parse_video_info(json::parse(R"({"title": "", "duration": null})"));
    EXPECT_EQ(info.title, "video");
    EXPECT_EQ(info.uploader, "");
    EXPECT_FALSE(info.duration.has_value());
    EXPECT_FALSE(info.thumbnail.has_value());
    EXPECT_FALSE(info.ext.has_value());
}

}  // namespace
}  // namespace orvex
