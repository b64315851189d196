#pragma once
// Runs the media extractor, the yt-dlp program, as a child process. Every call starts from the
// same base options; a user's configuration files and cache are never read, and the URL
// always follows "--" so that it cannot pass for an option.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Quiet, no warnings, no progress bar, socket time-out 30 s, 5 retries, 5 fragment retries,
// and the FFmpeg location when an FFmpeg is found.
std::vector<std::string> ytdlp_base_options();

struct YtdlpRun {
    std::string cwd;                         // empty: the current folder
    std::map<std::string, std::string> env;  // laid over the environment (the proxy, below)
    int stop_fd = -1;                        // readable: end yt-dlp and its group at once
};

// The proxy for yt-dlp in its environment, not on its command line, where every local user
// could read the credentials a proxy link may hold. Empty when `proxy` is empty.
std::map<std::string, std::string> proxy_environment(const std::string& proxy);

// Runs yt-dlp with `options` (laid over the base options: a later option replaces an earlier
// one) and `url`, as `run` says, handing each line that it writes on its standard output to
// `on_line` as it arrives. Returns nothing when yt-dlp succeeded, else the failure's text: its
// first "ERROR:" line, else its last line on standard error, else how it ended. An exception
// from `on_line` ends yt-dlp and everything it started, and passes through; so does `stop_fd`
// becoming readable, which makes it fail.
std::optional<std::string> run_ytdlp(const std::vector<std::string>& options, std::string_view url,
                                     const YtdlpRun& run,
                                     const std::function<void(std::string_view)>& on_line);

}  // namespace orvex
