#include <gtest/gtest.h>

#include "core/video/video_error.hpp"

namespace orvex {
namespace {

struct ClassifyCase {
    const char* message;
    const char* code;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << c.code << ": " << c.message;
}

class ClassifyErrorTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyErrorTest, PicksTheFirstMatchingRowAndKeepsTheMessage) {
    const VideoError error = classify_error(GetParam().message);
    EXPECT_EQ(error.code(), GetParam().code);
    EXPECT_EQ(error.message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyErrorTest,
    ::testing::Values(
        ClassifyCase{"ERROR: [x] abc: This video is DRM protected", "drm"},
        // The first row wins over a later one in the same message.
        ClassifyCase{"DRM protected; Sign in to confirm your age", "drm"},
        ClassifyCase{"ERROR: Unsupported URL: http://127.0.0.1/plain.html", "unsupported"},
        ClassifyCase{"ERROR: [x] abc: No video formats found!", "unsupported"},
        ClassifyCase{"ERROR: [generic] None: 'x' is not a valid URL.", "unsupported"},
        ClassifyCase{"Sign in to confirm you're not a bot", "private"},
        ClassifyCase{"ERROR: Private video", "private"},
        ClassifyCase{"Join this channel to get access to members-only content", "private"},
        ClassifyCase{"This video requires login", "private"},
        ClassifyCase{"Age-restricted video", "private"},
        ClassifyCase{"Please confirm your age", "private"},
        ClassifyCase{"This video is only available to Music Premium members", "private"},
        ClassifyCase{"The uploader has made this video not available in your country", "geo"},
        // The letters "geo" anywhere, with nothing of the rows before.
        ClassifyCase{"ERROR: George was here", "geo"},
        ClassifyCase{"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno "
                     "111] Connection refused>",
                     "network"},
        ClassifyCase{"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File "
                     "not found",
                     "network"},
        ClassifyCase{"ERROR: unable to download video data: The read operation timed out",
                     "network"},
        ClassifyCase{"Connection reset by peer", "network"},
        // Case is ignored: capitals match their lower-case substring.
        ClassifyCase{"UNABLE TO DOWNLOAD WEBPAGE", "network"},
        ClassifyCase{"PRIVATE VIDEO", "private"},
        ClassifyCase{"ERROR: Requested format is not available", "other"},
        ClassifyCase{"", "other"}));

TEST(VideoErrorTest, TextIsTheMessageOrTheCodeWhenTheMessageIsEmpty) {
    const VideoError with_message("network", "timed out");
    EXPECT_STREQ(with_message.what(), "timed out");
    EXPECT_EQ(with_message.error_string(), "network:timed out");

    const VideoError bare("drm", "");
    EXPECT_STREQ(bare.what(), "drm");
    EXPECT_EQ(bare.message(), "");
    EXPECT_EQ(bare.error_string(), "drm:drm");
}

}  // namespace
}  // namespace orvex
