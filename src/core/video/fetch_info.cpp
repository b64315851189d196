/*
 * Runs yt-dlp in simulate mode with a flat playlist listing, joins its output lines and parses the
 * JSON into a VideoInfo; each failure along the way becomes a VideoError.
 */
#include "core/video/fetch_info.hpp"

#include <optional>
#include <vector>

#include "core/video/video_error.hpp"
#include "core/video/ytdlp.hpp"

namespace orvex {

VideoInfo fetch_info(std::string_view url, const std::string& proxy) {
    const std::vector<std::string> options{"--dump-single-json", "--flat-playlist", "--simulate"};
    YtdlpRun run;
    run.env = proxy_environment(proxy);
    std::string output;
    const std::optional<std::string> failure =
        run_ytdlp(options, url, run, [&](std::string_view line) {
            // Lines arrive without their line ends, so putting one back keeps JSON that spans
            // lines intact.
            output.append(line);
            output.push_back('\n');
        });
    if (failure) {
        throw classify_error(*failure);
    }
    if (output.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw VideoError(error_codes::kUnsupported.code, "no information");
    }
    const nlohmann::json info = nlohmann::json::parse(output, nullptr, false);
    // Parsing without exceptions yields a discarded value; its text matches no rule, so it is
    // classed as other.
    if (info.is_discarded()) {
        throw classify_error("yt-dlp gave unreadable information");
    }
    if (!info.is_object()) {
        throw VideoError(error_codes::kUnsupported.code, "no information");
    }
    return parse_video_info(info);
}

}  // namespace orvex
