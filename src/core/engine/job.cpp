#include "core/engine/job.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/engine/checksum_file.hpp"
#include "core/engine/constants.hpp"
#include "core/engine/disk.hpp"
#include "core/engine/engine_log.hpp"
#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/http_status.hpp"
#include "core/engine/link_redaction.hpp"
#include "core/engine/off_loop.hpp"
#include "core/engine/probe.hpp"
#include "core/engine/range_headers.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/engine/task_group.hpp"

namespace orvex {

namespace {

constexpr Seconds kMaxBackoff{20.0};
constexpr int kRenameTries = 5;

asio::awaitable<void> sleep_for(Seconds wait) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    co_await timer.async_wait(asio::use_awaitable);
}

Seconds backoff(Seconds base, int attempt) {
    return std::min(base * std::pow(2.0, attempt - 1), kMaxBackoff);
}

// What a failed attempt leaves for the retry decision: the text of a retriable failure. Other
// failures are rethrown by the caller.
std::optional<std::string> retriable_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& failure) {
        if (failure.is_transport()) {
            return failure.text();
        }
    } catch (const NetworkError& e) {
        return *e.what() ? std::string(e.what()) : std::string("NetworkError");
    } catch (...) {
    }
    return std::nullopt;
}

// Hashing a large file takes seconds: a thread of its own, so that the loop's other downloads
// keep flowing and the metadata saves of other jobs do not wait behind it.
asio::thread_pool& hash_pool() {
    static asio::thread_pool pool(1);
    return pool;
}

// Looking for a checksum file beside the link: small GETs of up to 15 s each, never in the way
// of a hash or a sync.
asio::thread_pool& lookup_pool() {
    static asio::thread_pool pool(1);
    return pool;
}

// Syncing files to disk (before each metadata save, before the final rename).
asio::thread_pool& sync_pool() {
    static asio::thread_pool pool(1);
    return pool;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Counts a connection as active for as long as it lives.
class ActiveConnection {
  public:
    explicit ActiveConnection(std::atomic<int>& count) : count_(count) { ++count_; }
    ~ActiveConnection() { --count_; }
    ActiveConnection(const ActiveConnection&) = delete;
    ActiveConnection& operator=(const ActiveConnection&) = delete;

  private:
    std::atomic<int>& count_;
};

// Records that a worker holds a piece, for as long as it does.
class HeldPiece {
  public:
    HeldPiece(std::map<std::int64_t, PieceRun>& runs, std::int64_t start)
        : runs_(runs), start_(start), run_(runs[start]) {}
    ~HeldPiece() { runs_.erase(start_); }
    HeldPiece(const HeldPiece&) = delete;
    HeldPiece& operator=(const HeldPiece&) = delete;
    PieceRun& run() { return run_; }

  private:
    std::map<std::int64_t, PieceRun>& runs_;
    std::int64_t start_;
    PieceRun& run_;
};

}  // namespace

Job::Job(std::string url, std::string dest_path, JobOptions options)
    : url_(std::move(url)),
      dest_path_(std::move(dest_path)),
      part_path_(dest_path_ + std::string(PART_EXT)),
      meta_path_(dest_path_ + std::string(META_EXT)),
      connections_(std::clamp(options.connections, 1, 32)),
      headers_(std::move(options.headers)),
      sign_in_(std::move(options.sign_in)),
      limiter_(options.limiter ? std::move(options.limiter) : std::make_shared<RateLimiter>(0)),
      own_limiter_(std::make_unique<RateLimiter>(options.rate_limit)),
      client_(options.client),
      proxy_(std::move(options.proxy)),
      trust_(std::move(options.trust)),
      max_retries_(options.max_retries),
      min_free_bytes_(options.min_free_bytes),
      expected_sha256_(std::move(options.expected_sha256)),
      look_up_sha256_(options.look_up_sha256),
      retry_base_delay_(options.retry_base_delay),
      space_watch_interval_(options.space_watch_interval),
      rename_retry_delay_(options.rename_retry_delay),
      free_space_of_(std::move(options.free_space_of)),
      meta_saver_(std::make_shared<MetaSaver>(meta_path_, part_path_)),
      info_(std::move(options.info)),
      speed_meter_(options.clock),
      meta_throttle_(options.clock) {
    std::transform(expected_sha256_.begin(), expected_sha256_.end(), expected_sha256_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The job's own range requests decide these on every request.
    remove_header(headers_, "Range");
    remove_header(headers_, "If-Range");
}

Job::~Job() = default;

std::optional<std::int64_t> Job::size() const {
    const std::int64_t s = size_.load(std::memory_order_relaxed);
    return s < 0 ? std::nullopt : std::optional<std::int64_t>(s);
}

std::optional<double> Job::eta() const {
    const std::optional<std::int64_t> total = size();
    const double current = speed();
    if (!total || *total == 0 || current <= 1.0) {
        return std::nullopt;
    }
    return static_cast<double>(*total - downloaded()) / current;
}

void Job::set_rate_limit(std::int64_t rate) {
    own_limiter_->set_rate(static_cast<double>(rate));
}

std::int64_t Job::rate_limit() const {
    return own_limiter_->rate();
}

void Job::set_connections(int connections) {
    connections_ = std::clamp(connections, 1, 32);
    add_workers();
}

Seconds Job::pace(std::int64_t n) {
    // Both buckets book every block, so each limit holds on its own whichever is tighter.
    return std::max(limiter_->reserve(n), own_limiter_->reserve(n));
}

std::size_t Job::receive_buffer(int connections) const {
    const std::int64_t shared = limiter_->rate();
    const std::int64_t own = own_limiter_->rate();
    const std::int64_t tighter = shared <= 0 ? own : own <= 0 ? shared : std::min(shared, own);
    return limited_receive_buffer(tighter, connections);
}

void Job::set_size(std::optional<std::int64_t> size) {
    size_.store(size ? *size : -1, std::memory_order_relaxed);
}

std::string Job::dest_dir() const {
    const std::filesystem::path parent = std::filesystem::path(dest_path_).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

asio::awaitable<std::string> Job::run() {
    std::filesystem::create_directories(dest_dir());
    std::optional<LockedFile> part_lock = lock_file(part_path_);
    if (!part_lock) {
        throw DownloadError("another download is using this file: " + part_path_);
    }
    std::unique_ptr<HttpClient> own_client;
    if (client_ == nullptr) {
        own_client = make_client(co_await asio::this_coro::executor, proxy_, kInactivityTimeout,
                                 connections_, trust_);
        client_ = own_client.get();
    }
    std::string result;
    std::exception_ptr failure;
    bool save = false;
    try {
        result = co_await download();
    } catch (const std::system_error& e) {
        failure = std::current_exception();
        save = e.code() == asio::error::operation_aborted;  // paused: keep every position
    } catch (const DownloadError&) {
        failure = std::current_exception();
        save = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (save) {
        // A pause cancelled this task; the save itself must still run to its end.
        co_await asio::this_coro::reset_cancellation_state();
        co_await save_meta_off_loop();
    }
    if (own_client) {
        own_client->close();
        client_ = nullptr;
    }
    if (failure) {
        // A part file made by this run that never received a byte is no partial download.
        if (part_lock->created && file_length(part_path_) == 0) {
            std::error_code ignored;
            std::filesystem::remove(part_path_, ignored);
        }
        std::rethrow_exception(failure);
    }
    co_return result;
}

asio::awaitable<std::string> Job::download() {
    if (!load_meta()) {
        if (!info_) {
            info_ = co_await probe_attempts();
        }
        set_size(info_->size);
        ranges_ = info_->ranges;
        // Before laying out pieces: a server announcing an absurd size fails here at once.
        if (info_->size && *info_->size > 0) {
            check_space(*info_->size);
        }
        plan();
        prepare_part();
    }
    const std::optional<std::int64_t> total = size();
    if (total && *total == 0) {
        UniqueFd empty = open_file(part_path_, O_WRONLY | O_CREAT | O_TRUNC);
        co_return co_await finalize();
    }
    if (ranges_ && total) {
        bool fall_back = false;
        try {
            co_await run_ranged();
        } catch (const RangeNotSupported&) {
            fall_back = true;
        }
        if (fall_back) {
            engine_log().warning("server stopped honouring ranges, restarting as single stream: " +
                                 redact_link(url_));
            ranges_ = false;
            size_from_answer_ = true;
            plan();
            prepare_part();
            co_await run_single();
        }
    } else {
        co_await run_single();
    }
    co_return co_await finalize();
}

std::vector<PieceView> Job::piece_views() const {
    return ranges_ ? orvex::piece_views(chunks_, piece_runs_) : std::vector<PieceView>{};
}

void Job::plan() {
    downloaded_.store(0, std::memory_order_relaxed);
    chunks_ = plan_chunks(size(), ranges_, connections_);
}

std::optional<ResumeState> Job::meta_state() const {
    const std::optional<std::int64_t> total = size();
    // Without pieces nothing has been laid out yet (the space check failed first): a file with
    // no pieces would describe nothing.
    if (!info_ || !ranges_ || !total || *total == 0 || chunks_.empty()) {
        return std::nullopt;
    }
    ResumeState state;
    state.url = url_;
    state.final_url = info_->final_url;
    state.size = *total;
    state.etag = info_->etag;
    state.last_modified = info_->last_modified;
    state.chunks = chunks_;
    return state;
}

std::function<bool()> Job::meta_saving() {
    if (!meta_throttle_.due(true)) {
        return {};
    }
    std::optional<ResumeState> state = meta_state();
    if (!state) {
        return {};
    }
    return [saver = meta_saver_, state = std::move(*state), ticket = meta_saver_->next_ticket()] {
        try {
            saver->save(state, ticket);
        } catch (const std::exception& e) {
            engine_log().warning(std::string("could not save meta: ") + e.what());
        }
        return true;
    };
}

void Job::save_meta(bool force) {
    if (!force && !meta_throttle_.due(false)) {
        return;
    }
    std::function<bool()> save = meta_saving();
    if (!save) {
        return;
    }
    if (force) {
        save();  // the caller goes on only with these positions on disk
        return;
    }
    // Syncing the part file takes a while: off the loop. While one save still runs, this one is
    // skipped; the next due save records the newer positions.
    if (meta_saver_->begin_background()) {
        asio::post(sync_pool(), [saver = meta_saver_, save = std::move(save)] {
            save();
            saver->end_background();
        });
    }
}

asio::awaitable<void> Job::save_meta_off_loop() {
    std::function<bool()> save = meta_saving();
    if (save) {
        auto work = [save = std::move(save)](const std::atomic<bool>&) { return save(); };
        co_await off_loop<bool>(sync_pool(), std::move(work));
    }
}

bool Job::load_meta() {
    std::optional<ResumeState> state = read_meta_file(meta_path_, url_, part_path_);
    if (!state) {
        return false;
    }
    // A probe made for this run describes the file as the server has it now: a state of another
    // size is about another file (or was planted beside the destination), and so is its part file.
    if (info_ && info_->size && *info_->size != state->size) {
        return false;
    }
    set_size(state->size);
    ranges_ = true;
    chunks_ = std::move(state->chunks);
    std::int64_t done = 0;
    for (const Chunk& c : chunks_) {
        done += c.pos - c.start;
    }
    downloaded_.store(done, std::memory_order_relaxed);
    FileInfo info;
    info.url = url_;
    info.final_url = std::move(state->final_url);
    info.size = state->size;
    info.ranges = true;
    info.filename = std::filesystem::path(dest_path_).filename().string();
    info.etag = std::move(state->etag);
    info.last_modified = std::move(state->last_modified);
    info_ = std::move(info);
    return true;
}

void Job::prepare_part() {
    // A metadata file left from an earlier layout no longer describes the part file about to be
    // recreated; a ranged layout writes its own below, a single stream keeps none.
    meta_saver_->discard();
    const std::optional<std::int64_t> total = size();
    if (total && *total > 0) {
        check_space(*total);
    }
    {
        UniqueFd fd = open_file(part_path_, O_RDWR | O_CREAT | O_TRUNC);
        if (total && *total > 0) {
            reserve_length(fd.get(), *total);
        }
    }
    save_meta(true);
}

void Job::check_space(std::int64_t need) const {
    const std::int64_t free = free_space_of_(dest_dir());
    // Every caller is about to truncate or recreate the part file: the space it holds now is
    // free for the new layout.
    const std::int64_t available = saturating_add(free, allocated_bytes(part_path_));
    if (available < saturating_add(need, min_free_bytes_)) {
        throw InsufficientSpace("need " + std::to_string(need) + " bytes, free " +
                                std::to_string(free));
    }
}

void Job::tick(std::int64_t n) {
    downloaded_.fetch_add(n, std::memory_order_relaxed);
    received_ += n;
    if (on_bytes) {
        on_bytes(n);
    }
    if (const std::optional<double> s = speed_meter_.offer(received_)) {
        speed_.store(*s, std::memory_order_relaxed);
    }
    save_meta();
}

asio::awaitable<void> Job::space_watch() {
    for (;;) {
        co_await sleep_for(space_watch_interval_);
        if (free_space_of_(dest_dir()) < min_free_bytes_ / 2) {
            throw InsufficientSpace("free space below the configured minimum");
        }
    }
}

asio::awaitable<void> Job::run_phase(std::vector<asio::awaitable<void>> tasks) {
    std::exception_ptr failure;
    {
        TaskGroup group(co_await asio::this_coro::executor);
        for (auto& task : tasks) {
            group.spawn(std::move(task));
        }
        phase_group_ = &group;
        workers_ = 0;
        add_workers();
        if (min_free_bytes_ != 0) {
            group.spawn(space_watch(), false);
        }
        try {
            co_await group.wait();
        } catch (...) {
            failure = std::current_exception();
        }
        phase_group_ = nullptr;
    }
    active_connections_.store(0, std::memory_order_relaxed);
    speed_.store(0.0, std::memory_order_relaxed);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> Job::run_single() {
    downloaded_.store(0, std::memory_order_relaxed);
    std::vector<asio::awaitable<void>> tasks;
    tasks.push_back(single_attempts());
    co_await run_phase(std::move(tasks));
}

// A server that is briefly busy (503, 429) or a broken connection fails the first request as it
// would fail a piece's: it is asked again with the same back-off. An untrusted certificate is not.
asio::awaitable<FileInfo> Job::probe_attempts() {
    for (int attempts = 1;; ++attempts) {
        Seconds delay{};
        try {
            co_return co_await probe(*client_, url_, headers_, sign_in_);
        } catch (const TransientProbeError& failure) {
            if (attempts > max_retries_) {
                throw;
            }
            delay = backoff(retry_base_delay_, attempts);
            char line[512];
            std::snprintf(line, sizeof line, "probe retry %d in %.1fs (%s)", attempts,
                          delay.count(), failure.what());
            engine_log().info(line);
        }
        co_await sleep_for(delay);
    }
}

asio::awaitable<void> Job::single_attempts() {
    int attempts = 0;
    for (;;) {
        active_connections_.store(1, std::memory_order_relaxed);
        std::exception_ptr failure;
        try {
            co_await stream_single();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        const std::optional<std::string> text = retriable_text(failure);
        if (!text) {
            std::rethrow_exception(failure);
        }
        ++attempts;
        if (attempts > max_retries_) {
            throw NetworkError(*text);
        }
        co_await sleep_for(backoff(retry_base_delay_, attempts));
        downloaded_.store(0, std::memory_order_relaxed);
    }
}

asio::awaitable<void> Job::stream_single() {
    std::string url = url_;
    Headers headers = headers_;
    UniqueFd fd;
    std::int64_t offset = 0;
    HeadCheck check = [&](const HttpResponse& response) -> BodySink {
        const int status = response.status();
        if (is_link_status(status)) {
            throw LinkError(http_status_text(status));
        }
        if (status >= 400) {
            throw NetworkError(http_status_text(status));
        }
        if (!size() || size_from_answer_) {
            if (const auto length = response.header("Content-Length")) {
                if (const auto value = decimal_value(*length)) {
                    set_size(*value);
                }
            }
        }
        const std::optional<std::int64_t> total = size();
        if (total && *total > 0) {
            check_space(*total);
        }
        fd = open_file(part_path_, O_WRONLY | O_CREAT | O_TRUNC);
        return [&](std::span<const char> bytes) {
            const auto n = static_cast<std::int64_t>(bytes.size());
            write_at(fd.get(), bytes.data(), bytes.size(), offset);
            offset += n;
            tick(n);
            return SinkVerdict{.want_more = true, .pause = pace(n)};
        };
    };
    SignIn sign_in = sign_in_;
    co_await client_->fetch(std::move(url), std::move(headers), std::move(check), receive_buffer(1),
                            std::move(sign_in));
    if (!size()) {
        set_size(downloaded());
    }
}

asio::awaitable<void> Job::run_ranged() {
    std::deque<Chunk*> queue;
    for (Chunk& c : chunks_) {
        if (c.remaining() > 0) {
            queue.push_back(&c);
        }
    }
    if (queue.empty()) {
        co_return;
    }
    waiting_pieces_ = &queue;
    try {
        co_await run_phase({});
    } catch (...) {
        waiting_pieces_ = nullptr;
        throw;
    }
    waiting_pieces_ = nullptr;
}

void Job::add_workers() {
    if (phase_group_ == nullptr || waiting_pieces_ == nullptr || !phase_group_->accepting()) {
        return;
    }
    const auto wanted = std::min<std::int64_t>(connections_ - workers_,
                                               static_cast<std::int64_t>(waiting_pieces_->size()));
    for (std::int64_t i = 0; i < wanted; ++i) {
        ++workers_;  // counted at once, so that a second change sees this one
        phase_group_->spawn(worker(*waiting_pieces_));
    }
}

asio::awaitable<void> Job::worker(std::deque<Chunk*>& queue) {
    struct Seat {
        int& workers;
        ~Seat() { --workers; }
    } seat{workers_};
    UniqueFd fd = open_file(part_path_, O_RDWR);
    // A surplus worker (the connections were lowered) stops between pieces, never inside one.
    while (!queue.empty() && workers_ <= connections_) {
        Chunk& chunk = *queue.front();
        queue.pop_front();
        co_await fetch_chunk(fd.get(), chunk);
    }
}

asio::awaitable<void> Job::fetch_chunk(int fd, Chunk& chunk) {
    HeldPiece held(piece_runs_, chunk.start);
    int attempts = 0;
    while (chunk.remaining() > 0) {
        const std::int64_t before = chunk.pos;
        ActiveConnection active(active_connections_);
        std::exception_ptr failure;
        try {
            co_await stream_chunk(fd, chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        std::optional<std::string> text;
        if (failure) {
            text = retriable_text(failure);
            if (!text) {
                std::rethrow_exception(failure);
            }
        } else if (chunk.remaining() == 0 || chunk.pos != before) {
            // Done, or a body that ended early after some progress: ask for the rest at once.
            continue;
        } else {
            // A body that ends cleanly without a single byte would otherwise be asked for again
            // and again without pause: count it as a failed attempt.
            text = "response ended before any byte of the piece";
        }
        if (chunk.pos != before) {
            attempts = 0;
        }
        ++attempts;
        if (attempts > max_retries_) {
            throw NetworkError(*text);
        }
        const Seconds delay = backoff(retry_base_delay_, attempts);
        char line[512];
        std::snprintf(line, sizeof line, "chunk %lld-%lld retry %d in %.1fs (%s)",
                      static_cast<long long>(chunk.start), static_cast<long long>(chunk.end),
                      attempts, delay.count(), text->c_str());
        engine_log().info(line);
        held.run() = {.retries = attempts, .backing_off = true};
        co_await sleep_for(delay);
        held.run().backing_off = false;
    }
}

asio::awaitable<void> Job::stream_chunk(int fd, Chunk& chunk) {
    Headers headers = headers_;
    set_header(headers, "Range",
               "bytes=" + std::to_string(chunk.pos) + "-" + std::to_string(chunk.end));
    if (info_) {
        if (std::optional<std::string> validator =
                if_range_value(info_->etag, info_->last_modified)) {
            set_header(headers, "If-Range", std::move(*validator));
        }
    }
    std::string url = url_;
    HeadCheck check = [&](const HttpResponse& response) -> BodySink {
        const int status = response.status();
        if (is_link_status(status)) {
            throw LinkError(http_status_text(status));
        }
        if (is_busy_status(status)) {
            throw NetworkError(http_status_text(status));
        }
        if (status == 200) {
            throw RangeNotSupported("server ignored Range (or file changed)");
        }
        if (status != 206) {
            throw NetworkError(http_status_text(status));
        }
        check_content_range(response.header("Content-Range").value_or(""), chunk.pos, *size());
        // A body that ends before the piece is complete returns early: the caller asks for the
        // rest. Surplus bytes beyond the piece are dropped with the response. A body of exactly
        // the piece's length ends in the same pass of the client that hands over its last bytes,
        // so its connection goes back to the pool.
        return [&](std::span<const char> bytes) {
            const std::int64_t n =
                std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), chunk.remaining());
            write_at(fd, bytes.data(), static_cast<std::size_t>(n), chunk.pos);
            chunk.pos += n;
            tick(n);
            return SinkVerdict{.want_more = chunk.remaining() > 0, .pause = pace(n)};
        };
    };
    SignIn sign_in = sign_in_;
    co_await client_->fetch(std::move(url), std::move(headers), std::move(check),
                            receive_buffer(connections_), std::move(sign_in));
}

asio::awaitable<std::string> Job::finalize() {
    const std::optional<std::int64_t> actual = file_length(part_path_);
    if (!actual) {
        throw std::system_error(ENOENT, std::generic_category(), "stat " + part_path_);
    }
    const std::optional<std::int64_t> total = size();
    if (total && *total != *actual) {
        throw IntegrityError("size mismatch: expected " + std::to_string(*total) + ", got " +
                             std::to_string(*actual));
    }
    if (ranges_ && std::any_of(chunks_.begin(), chunks_.end(),
                               [](const Chunk& c) { return c.remaining() > 0; })) {
        throw IntegrityError("some parts are missing");
    }
    std::string expected = expected_sha256_;
    if (expected.empty() && look_up_sha256_) {
        auto lookup = [url = url_, headers = headers_,
                       proxy = proxy_](const std::atomic<bool>& cancelled) {
            return find_published_sha256(url, headers, proxy, cancelled);
        };
        const std::optional<FoundDigest> found =
            co_await off_loop<std::optional<FoundDigest>>(lookup_pool(), std::move(lookup));
        if (found) {
            expected = found->digest;
        }
    }
    if (!expected.empty()) {
        // Named, not a temporary: g++ 12 miscompiles a temporary holding a string passed by
        // value to a coroutine.
        auto hash = [path = part_path_](const std::atomic<bool>& cancelled) {
            return sha256_file(path, &cancelled);
        };
        const std::string digest = co_await off_loop<std::string>(hash_pool(), std::move(hash));
        if (digest != expected) {
            throw IntegrityError("SHA-256 does not match");
        }
    }
    // No save still queued may look for the part file once it has been renamed.
    meta_saver_->drop_pending();
    // The file's bytes on disk before its name says it is complete.
    auto sync = [path = part_path_](const std::atomic<bool>&) {
        UniqueFd fd = open_file(path, O_RDONLY);
        sync_file(fd.get());
        return true;
    };
    co_await off_loop<bool>(sync_pool(), std::move(sync));
    std::string last;
    bool renamed = false;
    for (int attempt = 0; attempt < kRenameTries && !renamed; ++attempt) {
        if (std::rename(part_path_.c_str(), dest_path_.c_str()) == 0) {
            renamed = true;
        } else {
            last = std::strerror(errno);
            co_await sleep_for(rename_retry_delay_);
        }
    }
    if (!renamed) {
        throw FinalizeError("could not rename the finished file: " + last);
    }
    meta_saver_->discard();
    downloaded_.store(*actual, std::memory_order_relaxed);
    co_return dest_path_;
}

void cleanup_partial(const std::string& dest_path) {
    std::error_code ignored;
    const std::string meta = dest_path + std::string(META_EXT);
    std::filesystem::remove(dest_path + std::string(PART_EXT), ignored);
    std::filesystem::remove(meta, ignored);
    std::filesystem::remove(meta + ".tmp", ignored);
}

}  // namespace orvex
