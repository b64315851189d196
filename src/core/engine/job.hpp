#pragma once
// One HTTP download from a link to a verified file at its destination: probe or resume, lay out
// the pieces, fetch them (ranged over several connections, or one stream) into the part file
// beside the destination while saving the resume metadata, verify, and rename into place.
//
// A job runs entirely on one asio event loop; `run` is awaited once. Cancelling the task that
// awaits `run` pauses the download: the workers stop and the metadata is saved.
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/chunk.hpp"
#include "core/engine/clock.hpp"
#include "core/engine/disk.hpp"
#include "core/engine/file_info.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/http_headers.hpp"
#include "core/engine/meta_saver.hpp"
#include "core/engine/piece_view.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/engine/sign_in.hpp"
#include "core/engine/speed_meter.hpp"
#include "core/engine/task_group.hpp"

namespace orvex {

class RateLimiter;

struct JobOptions {
    JobOptions() {}
    int connections = 8;                   // clamped to 1..32
    Headers headers;                       // extra request headers
    SignIn sign_in;                        // for the probe and every connection
    std::shared_ptr<RateLimiter> limiter;  // shared limiter; none: an unlimited one of its own
    std::int64_t rate_limit = 0;           // this download's own bytes per second; 0: none
    HttpClient* client = nullptr;          // shared client, not owned; none: one of its own
    std::string proxy;                     // only for a client of the job's own
    Trust trust;                           // only for a client of the job's own
    int max_retries = 6;                   // failed attempts that may be followed by another
    std::int64_t min_free_bytes = 0;       // free space to leave on the volume; 0: no guard
    std::string expected_sha256;           // hexadecimal, any case; empty: not checked
    bool look_up_sha256 = false;           // none expected: take one published beside the link
    std::optional<FileInfo> info;          // a probe result to use instead of probing
    Seconds retry_base_delay{1.0};         // first wait of the back-off

    // Bytes available on the volume of a folder; injectable so that tests can run out of space.
    std::function<std::int64_t(const std::string&)> free_space_of = free_space;

    // Timing, injectable so that tests need not wait.
    MonotonicClock clock = steady_seconds;  // speed samples and the metadata throttle
    Seconds space_watch_interval{2.0};      // between free-space tests
    Seconds rename_retry_delay{0.4};        // between tries of the final rename
};

class Job {
  public:
    Job(std::string url, std::string dest_path, JobOptions options = JobOptions());
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Downloads until done and returns the destination path. Fails with a DownloadError, an
    // HttpFailure that is no transport failure (too many redirects), a file-system failure, or
    // asio::error::operation_aborted when cancelled. The part file stays locked (flock) while
    // `run` lasts: a second run on the same destination fails at once with a DownloadError and
    // touches nothing.
    asio::awaitable<std::string> run();

    // Safe to read from any thread while the job runs.
    std::int64_t downloaded() const { return downloaded_.load(std::memory_order_relaxed); }
    std::optional<std::int64_t> size() const;
    double speed() const { return speed_.load(std::memory_order_relaxed); }
    int active_connections() const { return active_connections_.load(std::memory_order_relaxed); }
    // Seconds left at the current speed; absent without a size or below 1 byte per second.
    std::optional<double> eta() const;

    // This download's own speed limit, held together with the shared limiter's: a block passes
    // once both let it. Safe from any thread; takes effect from the next block. 0: none.
    void set_rate_limit(std::int64_t rate);
    std::int64_t rate_limit() const;
    // Connections of the ranged transfer, clamped to 1..32. Loop thread only. While pieces are
    // being fetched, more connections start on the waiting pieces at once; with fewer, the
    // surplus connections finish the piece they hold and stop.
    void set_connections(int connections);
    int connections() const { return connections_; }

    // Told the length of every block written to the part file, on the job's loop.
    std::function<void(std::int64_t)> on_bytes;

    const std::string& url() const { return url_; }
    const std::string& dest_path() const { return dest_path_; }
    const std::string& part_path() const { return part_path_; }
    const std::string& meta_path() const { return meta_path_; }
    // Loop thread only.
    bool ranges() const { return ranges_; }
    const std::vector<Chunk>& chunks() const { return chunks_; }
    const std::optional<FileInfo>& info() const { return info_; }
    // A copy of the pieces and what their workers do; empty for a single stream.
    std::vector<PieceView> piece_views() const;

  private:
    asio::awaitable<std::string> download();
    void plan();
    void save_meta(bool force = false);
    // The forced save of a run that ends, with the part file synced off the loop thread.
    asio::awaitable<void> save_meta_off_loop();
    std::optional<ResumeState> meta_state() const;
    // A forced save of the current state, to run on any thread; empty when there is nothing to
    // save.
    std::function<bool()> meta_saving();
    bool load_meta();
    void prepare_part();
    void check_space(std::int64_t need) const;
    void tick(std::int64_t n);
    asio::awaitable<void> space_watch();
    // Runs a transfer phase's tasks, and workers for the waiting pieces of a ranged transfer,
    // beside the free-space watcher; the first failure cancels the rest. The phase ends with no
    // active connection and a speed of 0.
    asio::awaitable<void> run_phase(std::vector<asio::awaitable<void>> tasks);
    asio::awaitable<void> run_single();
    asio::awaitable<FileInfo> probe_attempts();
    asio::awaitable<void> single_attempts();
    asio::awaitable<void> stream_single();
    asio::awaitable<void> run_ranged();
    asio::awaitable<void> worker(std::deque<Chunk*>& queue);
    asio::awaitable<void> fetch_chunk(int fd, Chunk& chunk);
    asio::awaitable<void> stream_chunk(int fd, Chunk& chunk);
    asio::awaitable<std::string> finalize();
    // Starts workers on waiting pieces until `connections_` run or no piece waits.
    void add_workers();
    // How long to receive nothing after `n` bytes: the longer wait of the two limiters.
    Seconds pace(std::int64_t n);
    // The receive buffer of one of `connections` transfers under the tighter of the two limits.
    std::size_t receive_buffer(int connections) const;

    void set_size(std::optional<std::int64_t> size);
    std::string dest_dir() const;

    std::string url_;
    std::string dest_path_;
    std::string part_path_;
    std::string meta_path_;
    int connections_;
    Headers headers_;
    SignIn sign_in_;
    std::shared_ptr<RateLimiter> limiter_;
    std::unique_ptr<RateLimiter> own_limiter_;
    HttpClient* client_;
    std::string proxy_;
    Trust trust_;
    int max_retries_;
    std::int64_t min_free_bytes_;
    std::string expected_sha256_;
    bool look_up_sha256_;
    Seconds retry_base_delay_;
    Seconds space_watch_interval_;
    Seconds rename_retry_delay_;

    std::function<std::int64_t(const std::string&)> free_space_of_;
    std::shared_ptr<MetaSaver> meta_saver_;

    std::optional<FileInfo> info_;
    bool ranges_ = false;
    // After a fall-back the whole file is asked for again: its answer's length is the size (the
    // file may have changed on the server).
    bool size_from_answer_ = false;
    std::vector<Chunk> chunks_;
    std::map<std::int64_t, PieceRun> piece_runs_;  // pieces that a worker holds, by start
    // While the ranged transfer runs: its tasks, the pieces no worker has taken yet, and how many
    // workers there are.
    TaskGroup* phase_group_ = nullptr;
    std::deque<Chunk*>* waiting_pieces_ = nullptr;
    int workers_ = 0;
    std::int64_t received_ = 0;
    SpeedMeter speed_meter_;
    MetaThrottle meta_throttle_;

    std::atomic<std::int64_t> downloaded_{0};
    std::atomic<std::int64_t> size_{-1};  // -1: absent
    std::atomic<double> speed_{0.0};
    std::atomic<int> active_connections_{0};
};

// Deletes the part file, the metadata file and its temporary copy of `dest_path`, ignoring
// every failure.
void cleanup_partial(const std::string& dest_path);

}  // namespace orvex
