// The video information record from the extractor: any JSON object gives one of the two shapes,
// with no exception.
#include <algorithm>
#include <cstdint>

#include "core/video/video_info.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto record = nlohmann::json::parse(orvex::fuzz::bytes_of(data, size), nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
        return 0;
    }
    const orvex::VideoInfo info = orvex::parse_video_info(record);
    FUZZ_CHECK(!info.heights.empty());
    FUZZ_CHECK(std::adjacent_find(info.heights.begin(), info.heights.end(),
                                  [](int a, int b) { return a >= b; }) == info.heights.end());
    FUZZ_CHECK(std::find(info.heights.begin(), info.heights.end(), 0) == info.heights.end());
    if (info.thumbnail) {
        FUZZ_CHECK(!info.thumbnail->empty());
    }
    if (info.is_playlist) {
        FUZZ_CHECK(std::equal(info.heights.begin(), info.heights.end(), orvex::QUALITIES.begin(),
                              orvex::QUALITIES.end()));
        FUZZ_CHECK(!info.duration && !info.has_audio && !info.ext);
        for (const orvex::PlaylistEntry& entry : info.entries) {
            FUZZ_CHECK(!entry.url.empty() && !entry.title.empty());
        }
    } else {
        FUZZ_CHECK(info.entries.empty());
        FUZZ_CHECK(info.has_audio.has_value());
        FUZZ_CHECK(!info.title.empty());
        if (info.ext) {
            FUZZ_CHECK(!info.ext->empty());
        }
    }
    return 0;
}
