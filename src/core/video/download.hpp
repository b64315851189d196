#pragma once
// Downloads one video, or only its audio as an MP3 file, into a folder through yt-dlp.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/posix_io.hpp"

namespace orvex {

// Set from any thread to stop a running download; the download looks at it before it starts
// yt-dlp and on every progress report, and setting it wakes the thread that reads yt-dlp's
// output at once, whatever yt-dlp is doing (merging, waiting on a stalled connection).
class CancelFlag {
  public:
    CancelFlag();
    CancelFlag(const CancelFlag&) = delete;
    CancelFlag& operator=(const CancelFlag&) = delete;

    void set() noexcept;
    bool is_set() const noexcept { return set_.load(); }
    // Readable once the flag is set; -1 when no descriptor could be made (the flag is then seen
    // at the next progress report only).
    int wake_fd() const noexcept { return wake_fd_.get(); }

  private:
    std::atomic<bool> set_{false};
    UniqueFd wake_fd_;
};

// Bytes downloaded so far, total bytes (absent when unknown), speed in bytes per second and
// the name of the file being written (may be empty).
using ProgressCallback =
    std::function<void(std::int64_t downloaded, std::optional<std::int64_t> total, double speed,
                       const std::string& filename)>;

struct DownloadOptions {
    std::optional<int> height = 1080;  // largest video height; absent or 0 for the best
    std::string container = "mp4";     // "mp4" or "webm": what separate streams merge into
    bool audio_only = false;           // only the audio, as MP3 at 192 kbit/s
    std::string proxy;                 // empty: no proxy option
    std::int64_t rate_limit = 0;       // bytes per second; 0: no limit
    ProgressCallback progress;         // called on the calling thread
    std::shared_ptr<const CancelFlag> cancel;
};

// Blocks until the download is done and returns the path of the finished file (empty when
// yt-dlp names none). Throws Cancelled when the cancel flag is found set, VideoError for a
// failure of yt-dlp or a missing FFmpeg for MP3 (found before any network access), and any
// other failure (a folder that cannot be created, an exception of the callback) unchanged.
// No process started here outlives the call.
std::string download(std::string_view url, const std::string& dest_dir,
                     const DownloadOptions& options = {});

// The yt-dlp options of a download, laid over the base options.
std::vector<std::string> download_options(const DownloadOptions& options);

}  // namespace orvex
