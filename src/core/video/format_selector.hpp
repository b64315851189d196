#pragma once
// The format rule handed to yt-dlp: ordered alternatives, the first one the page can satisfy
// wins.
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Streams of `container` "webm" are preferred for "webm"; any other container prefers mp4
// video with m4a audio, then mp4 single files. `height` bounds video streams and single files
// (a format of unknown height does not meet it); absent or 0 means no bound.
std::string format_selector(std::optional<int> height, std::string_view container);

}  // namespace orvex
