#pragma once
// What a video page or a playlist page offers, as read by fetch_info.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex {

// The video heights, in pixels, that the program offers, ascending.
inline constexpr std::array<int, 6> QUALITIES{360, 480, 720, 1080, 1440, 2160};

struct PlaylistEntry {
    std::string title;  // the entry's title, else its URL
    std::string url;    // the entry's URL, else its web-page URL
    std::optional<double> duration;
};

// One of two shapes, told apart by `is_playlist`. A playlist has `entries`, no `duration`, no
// `has_audio` and no `ext`, and offers every height of QUALITIES; a single video has no
// entries.
struct VideoInfo {
    bool is_playlist = false;
    std::string title;
    std::optional<std::string> thumbnail;
    std::optional<double> duration;
    std::string uploader;
    std::vector<int> heights;
    std::vector<PlaylistEntry> entries;
    std::optional<bool> has_audio;
    std::optional<std::string> ext;
};

// Builds the VideoInfo of the extractor's information record (a JSON object).
VideoInfo parse_video_info(const nlohmann::json& info);

}  // namespace orvex
