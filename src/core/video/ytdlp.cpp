#include "core/video/ytdlp.hpp"

#include <system_error>

#include "core/video/child_process.hpp"
#include "core/video/ffmpeg_locator.hpp"

namespace orvex {

std::vector<std::string> ytdlp_base_options() {
    std::vector<std::string> options{"--ignore-config",
                                     "--no-cache-dir",
                                     "--quiet",
                                     "--no-warnings",
                                     "--no-progress",
                                     "--socket-timeout",
                                     "30",
                                     "--retries",
                                     "5",
                                     "--fragment-retries",
                                     "5"};
    if (const std::optional<std::string> ffmpeg = ffmpeg_path()) {
        options.insert(options.end(), {"--ffmpeg-location", *ffmpeg});
    }
    return options;
}

std::map<std::string, std::string> proxy_environment(const std::string& proxy) {
    if (proxy.empty()) {
        return {};
    }
    // Python reads both spellings; an inherited no_proxy must not exempt any site from it.
    std::map<std::string, std::string> env;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        env[name] = proxy;
    }
    env["no_proxy"] = "";
    env["NO_PROXY"] = "";
    return env;
}

std::optional<std::string> run_ytdlp(const std::vector<std::string>& options, std::string_view url,
                                     const YtdlpRun& run,
                                     const std::function<void(std::string_view)>& on_line) {
    std::vector<std::string> argv{"yt-dlp"};
    for (const std::vector<std::string>& part : {ytdlp_base_options(), options}) {
        argv.insert(argv.end(), part.begin(), part.end());
    }
    argv.emplace_back("--");
    argv.emplace_back(url);

    // UTF-8 file names and messages whatever the locale.
    ChildProcess::Options child_options{run.cwd, run.env};
    child_options.env["PYTHONUTF8"] = "1";
    std::optional<ChildProcess> child;
    try {
        child.emplace(argv, child_options);
    } catch (const std::system_error& e) {
        return std::string("cannot run yt-dlp: ") + e.code().message();
    }

    std::string first_error;
    std::string last_line;
    child->read_lines(
        on_line,
        [&](std::string_view line) {
            if (first_error.empty() && line.starts_with("ERROR:")) {
                first_error = line;
            }
            if (!line.empty()) {
                last_line = line;
            }
        },
        run.stop_fd);
    const int status = child->wait();
    if (status == 0) {
        return std::nullopt;
    }
    if (!first_error.empty()) {
        return first_error;
    }
    if (!last_line.empty()) {
        return last_line;
    }
    return status > 128 ? "yt-dlp ended by signal " + std::to_string(status - 128)
                        : "yt-dlp exited with status " + std::to_string(status);
}

}  // namespace orvex
