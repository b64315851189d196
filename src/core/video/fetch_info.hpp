#pragma once
// Reads the information of a video page or a playlist page without downloading anything.
#include <string>
#include <string_view>

#include "core/video/video_info.hpp"

namespace orvex {

// Lists a playlist's entries without resolving each of them. `proxy` empty means no proxy
// option. Blocks until yt-dlp is done. Throws VideoError: the classified failure of yt-dlp, or
// "unsupported" "no information" when it returns nothing.
VideoInfo fetch_info(std::string_view url, const std::string& proxy = "");

}  // namespace orvex
