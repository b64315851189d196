#include "core/video/download.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/video/ffmpeg_locator.hpp"
#include "core/video/format_selector.hpp"
#include "core/video/json_number.hpp"
#include "core/video/video_error.hpp"
#include "core/video/ytdlp.hpp"

namespace orvex {

CancelFlag::CancelFlag() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelFlag::set() noexcept {
    set_.store(true);
    if (wake_fd_.valid()) {
        const std::uint64_t one = 1;
        // A full counter (never reached) or EINTR leaves the descriptor readable anyway.
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    }
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every file is named by the title cut to at most 150 bytes of UTF-8 (yt-dlp's "B" conversion
// cuts bytes and drops a character cut in half), a space, the identifier in square brackets
// and the extension. The template holds nothing of the caller's: yt-dlp runs in the
// destination folder, so a folder name is never read as a template.
constexpr const char* kOutputTemplate = "%(title).150B [%(id)s].%(ext)s";

// One JSON object per progress report on standard output, and once the item is done the path
// of its file as a JSON string: the path after post-processing, else the name yt-dlp gives
// the item, else "".
constexpr const char* kProgressTemplate = "download:%(progress)j";
constexpr const char* kFinalPathTemplate = "after_move:%(filepath,_filename|)j";

// A byte count of a report, clamped to what the progress callback can take.
std::optional<std::int64_t> bytes_at(const json& report, const char* key) {
    const auto it = report.find(key);
    if (it == report.end() || !it->is_number()) {
        return std::nullopt;
    }
    return std::max<std::int64_t>(0, clamped_number<std::int64_t>(it->get<double>()));
}

std::optional<double> number_at(const json& report, const char* key) {
    const auto it = report.find(key);
    if (it == report.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

std::string text_at(const json& report, const char* key) {
    const auto it = report.find(key);
    return it != report.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// yt-dlp names files relative to the folder it runs in.
std::string in_folder(const fs::path& folder, const std::string& name) {
    return name.empty() ? name : (folder / name).string();
}

}  // namespace

std::vector<std::string> download_options(const DownloadOptions& options) {
    // A link to a video inside a playlist gets that video (--no-playlist); a link to a playlist
    // gets its first entry only (--playlist-items 1), without changing the exit status.
    std::vector<std::string> args{
        "--output",  kOutputTemplate,       "--no-playlist",       "--playlist-items",
        "1",         "--windows-filenames", "--continue",          "--no-overwrites",
        "--newline", "--progress",          "--progress-template", kProgressTemplate,
        "--print",   kFinalPathTemplate};
    if (options.rate_limit != 0) {
        args.insert(args.end(), {"--limit-rate", std::to_string(options.rate_limit)});
    }
    if (options.audio_only) {
        args.insert(args.end(), {"--format", "ba/b", "--extract-audio", "--audio-format", "mp3",
                                 "--audio-quality", "192K"});
    } else {
        args.insert(args.end(), {"--format", format_selector(options.height, options.container),
                                 "--merge-output-format", options.container});
    }
    return args;
}

namespace {

// Turns yt-dlp's reports into progress calls, cancellation and the final path.
class ReportReader {
  public:
    ReportReader(const DownloadOptions& options, fs::path folder)
        : options_(options), folder_(std::move(folder)) {}

    const std::string& final_path() const { return final_path_; }

    void on_line(std::string_view line) {
        if (line.starts_with('{')) {
            // Looked at first, whatever the report says, even when it cannot be read.
            if (options_.cancel && options_.cancel->is_set()) {
                throw Cancelled();
            }
            const json report = json::parse(line, nullptr, false);
            if (report.is_object()) {
                on_report(report);
            }
        } else if (line.starts_with('"')) {
            const json path = json::parse(line, nullptr, false);
            if (path.is_string() && !path.get_ref<const std::string&>().empty()) {
                final_path_ = in_folder(folder_, path.get<std::string>());
            }
        }
    }

  private:
    void on_report(const json& report) {
        const std::string status = text_at(report, "status");
        if (status == "downloading" && options_.progress) {
            std::optional<std::int64_t> total = bytes_at(report, "total_bytes");
            if (!total || *total == 0) {
                total = bytes_at(report, "total_bytes_estimate");
            }
            const double speed = number_at(report, "speed").value_or(0.0);
            options_.progress(bytes_at(report, "downloaded_bytes").value_or(0),
                              total && *total != 0 ? total : std::nullopt,
                              std::isfinite(speed) ? speed : 0.0,
                              in_folder(folder_, text_at(report, "filename")));
        } else if (status == "finished") {
            const std::string name = text_at(report, "filename");
            if (!name.empty()) {
                final_path_ = in_folder(folder_, name);
            }
        }
    }

    const DownloadOptions& options_;
    fs::path folder_;
    std::string final_path_;
};

}  // namespace

std::string download(std::string_view url, const std::string& dest_dir,
                     const DownloadOptions& options) {
    fs::create_directories(dest_dir);
    const fs::path folder = fs::absolute(dest_dir);
    if (options.audio_only && !ffmpeg_path()) {
        throw VideoError(error_codes::kOther.code, "FFmpeg is required for MP3");
    }

    // A flag set before the start ends the download before any network access.
    if (options.cancel && options.cancel->is_set()) {
        throw Cancelled();
    }

    ReportReader reader(options, folder);
    YtdlpRun run;
    run.cwd = folder.string();
    run.env = proxy_environment(options.proxy);
    run.stop_fd = options.cancel ? options.cancel->wake_fd() : -1;
    const std::optional<std::string> failure = run_ytdlp(
        download_options(options), url, run, [&](std::string_view line) { reader.on_line(line); });
    if (failure) {
        if (options.cancel && options.cancel->is_set()) {
            throw Cancelled();
        }
        throw classify_error(*failure);
    }

    std::string final_path = reader.final_path();
    if (options.audio_only && !final_path.empty()) {
        const fs::path mp3 = fs::path(final_path).replace_extension(".mp3");
        std::error_code ec;
        if (fs::exists(mp3, ec)) {
            final_path = mp3.string();
        }
    }
    return final_path;
}

}  // namespace orvex
