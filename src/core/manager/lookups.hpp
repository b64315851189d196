#pragma once
// The blocking look-ups the interface makes beside the download list: a video page's information
// and thumbnail, whether FFmpeg is installed, whether a certificate file can be trusted. The
// interface calls into the engine and video libraries only through these and the Manager; it
// includes their plain types (errors, file and video information) directly.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/video/video_info.hpp"

namespace orvex::lookups {

// The information of a video or playlist page, from yt-dlp through `proxy` when it is not empty.
// Throws VideoError.
VideoInfo video_page(std::string_view url, const std::string& proxy);

// The body of one GET of `url` through `proxy` ("" for none) without the engine's headers (a
// video's thumbnail); HttpFailure "TooLarge" when it is longer than `max_bytes`, as get_once fails
// otherwise.
std::string small_file(const std::string& url, std::size_t max_bytes, const std::string& proxy);

// Whether an FFmpeg executable is found now (it merges streams and converts audio to MP3).
bool ffmpeg_found();

// Fails with HttpFailure "TLSError" when `pem_path` cannot serve as the certificates trusted
// besides the system's (unreadable, or no PEM certificate in it).
void check_ca_file(const std::string& pem_path);

}  // namespace orvex::lookups
