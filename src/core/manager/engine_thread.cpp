// The engine thread: one asio event loop that owns the shared HTTP client, the scheduler and
// every download task. Video downloads block a thread of a small pool each, and report back to
// the loop when they end. asio stays in this file.
#include <pthread.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"
#include "core/engine/probe.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/manager/call_timeout.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/credentials.hpp"
#include "core/manager/engine_thread.hpp"
#include "core/manager/engine_thread_host.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager_log.hpp"
#include "core/manager/scheduler.hpp"
#include "core/video/download.hpp"
#include "core/video/video_error.hpp"

namespace orvex {
namespace {

constexpr int kClientConnections = 32;
constexpr auto kTickPause = std::chrono::milliseconds(500);
constexpr auto kPersistEvery = std::chrono::seconds(3);
// Video downloads block one worker each. The concurrency cap (at most 20 in the settings) bounds
// the runs, but a cancelled video keeps its worker until its next progress report or the end of a
// merge, so the pool leaves room for those on top of the default cap of 3.
constexpr int kVideoWorkers = 8;
// How long a destroyed engine that was never stopped waits for its thread.
constexpr auto kDestroyJoinWait = std::chrono::seconds(5);

// A timer used as an event: waiters sleep until notify() cancels it.
class Wakeup {
  public:
    explicit Wakeup(const asio::any_io_executor& ex) : timer_(ex) { arm(); }
    void notify() { timer_.cancel(); }
    asio::awaitable<void> wait() {
        asio::error_code ec;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        arm();
    }

  private:
    void arm() { timer_.expires_at(asio::steady_timer::time_point::max()); }
    asio::steady_timer timer_;
};

Headers item_headers(const Item& item) {
    Headers out;
    auto it = item.extra->find("headers");
    if (it == item.extra->end() || !it->is_object()) {
        return out;
    }
    for (const auto& [name, value] : it->items()) {
        // A cookie still sealed (its key could not be read) is kept for later, never sent.
        if (value.is_string() && !CookieSeal::is_sealed(value.get_ref<const std::string&>())) {
            out.emplace_back(name, value.get<std::string>());
        }
    }
    return out;
}

std::string failure_text(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown failure";
    }
}

}  // namespace

struct EngineThread::Impl {
    // One running download, engine thread only.
    struct Run {
        explicit Run(std::uint64_t s) : serial(s) {}
        std::uint64_t serial;
        asio::cancellation_signal signal;
        bool cancel_requested = false;
    };

    // What a video worker hands back to the loop.
    struct VideoOutcome {
        bool done = false;
        std::string path;
        std::exception_ptr error;
        Wakeup* waiter = nullptr;
        std::int64_t last_bytes = 0;  // worker thread only
    };

    // What a video worker reaches of the host. Cut when the engine is joined, so that a worker
    // still running after `stop` gave up on it touches nothing that may be gone.
    struct WorkerLink {
        std::mutex mu;
        EngineThreadHost* host = nullptr;
    };

    explicit Impl(EngineThreadHost& engine_host)
        : host(engine_host), link(std::make_shared<WorkerLink>()) {
        link->host = &engine_host;
    }

    EngineThreadHost& host;
    std::shared_ptr<WorkerLink> link;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::thread::id thread_id;
    asio::thread_pool video_pool{kVideoWorkers};

    std::mutex state_mu;  // ready / ended / busy workers, for the threads that wait on them
    std::condition_variable state_cv;
    bool ready = false;
    bool ended = false;
    int busy_workers = 0;

    // Engine thread only.
    std::unique_ptr<HttpClient> client;
    std::string client_error;
    std::map<std::uint64_t, std::shared_ptr<Run>> runs;  // by serial, discarded runs included
    std::uint64_t next_serial = 1;
    asio::cancellation_signal sched_signal;
    bool sched_running = false;
    std::optional<double> last_persist;
    std::unique_ptr<Wakeup> changed;  // notified when a run or the scheduler ends

    void body();
    asio::awaitable<void> scheduler();
    void tick();
    void start_item(std::int64_t id);
    asio::awaitable<void> run_item(RunKey key, std::shared_ptr<Run> run);
    asio::awaitable<void> run_http(RunKey key, Item item, std::shared_ptr<Run> run);
    asio::awaitable<void> run_video(RunKey key, Item item, std::shared_ptr<Run> run);
    // The steps of a video run: its options (progress goes to the host from the worker), the
    // download on a worker of the pool, the wait for its end or a cancellation, and its result.
    DownloadOptions video_options(RunKey key, const Item& item, std::shared_ptr<CancelFlag> flag,
                                  std::shared_ptr<VideoOutcome> outcome);
    void post_video_download(const Item& item, DownloadOptions options,
                             std::shared_ptr<VideoOutcome> outcome);
    asio::awaitable<void> wait_for_video(VideoOutcome& outcome, const Run& run);
    void finish_video(RunKey key, const VideoOutcome& outcome);
    asio::awaitable<void> shutdown_routine();
    asio::awaitable<FileInfo> probe_task(std::string url, Headers headers, SignIn sign_in);
    void cancel_run(std::uint64_t serial);
    void on_run_done(RunKey key);
    // Ends a cancelled run by its stop reason, or as "paused" when there is none.
    void handle_stop(RunKey key, std::function<void(Item&)> update = {});

    template <class T, class Make>
    T call(std::chrono::milliseconds wait, Make make);
};

// ---- thread and loop ----

void EngineThread::Impl::body() {
    thread_id = std::this_thread::get_id();
    work.emplace(io.get_executor());
    changed = std::make_unique<Wakeup>(io.get_executor());
    try {
        // The CA file is trusted besides the system's CAs, never instead of them. One that
        // cannot be read fails every run with its reason rather than run without it.
        const Settings settings = host.current_settings();
        client =
            make_client(io.get_executor(), setting_text(settings, "proxy"), kInactivityTimeout,
                        kClientConnections,
                        Trust{.ca_file = {}, .extra_ca_file = setting_text(settings, "ca_file")});
    } catch (const std::exception& e) {
        // HTTP runs and probes then fail with this text; the scheduler runs on.
        client_error = std::string("the HTTP client could not be made: ") + e.what();
        manager_log_error(client_error, std::current_exception());
    }
    {
        std::lock_guard guard(state_mu);
        ready = true;
    }
    state_cv.notify_all();
    sched_running = true;
    asio::co_spawn(io, scheduler(),
                   asio::bind_cancellation_slot(sched_signal.slot(), [this](std::exception_ptr) {
                       sched_running = false;
                       changed->notify();
                   }));
    io.run();
    changed.reset();
    client.reset();
    {
        std::lock_guard guard(state_mu);
        ended = true;
    }
    state_cv.notify_all();
}

asio::awaitable<void> EngineThread::Impl::scheduler() {
    asio::steady_timer timer(io);
    for (;;) {
        try {
            tick();
        } catch (...) {
            manager_log_error("scheduler tick failed", std::current_exception());
        }
        host.tick_done();
        timer.expires_after(kTickPause);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// ---- scheduler ----

void EngineThread::Impl::tick() {
    const Clock& clock = host.clock();
    const double now = clock.now();
    const Settings settings = host.current_settings();
    const bool open = schedule_open(settings, clock.local(now));
    if (!open) {
        for (const RunKey& key : host.reschedule_runs(Reschedule::unless_stopping)) {
            cancel_run(key.serial);
        }
    }
    host.refresh_live_values();
    const double mono = clock.monotonic();
    if (!last_persist || std::chrono::duration<double>(mono - *last_persist) > kPersistEvery) {
        last_persist = mono;
        host.save_progress();
    }
    if (!open) {
        return;
    }
    const int cap = max_concurrent(settings);
    StartCandidates candidates = host.start_candidates(cap);
    if (candidates.running >= cap) {
        return;
    }
    for (std::int64_t id :
         pick_starts(std::move(candidates.queued), candidates.running, cap, now)) {
        start_item(id);
    }
}

void EngineThread::Impl::start_item(std::int64_t id) {
    const RunKey key{id, next_serial};
    if (!host.begin_run(key)) {
        return;
    }
    ++next_serial;
    auto run = std::make_shared<Run>(key.serial);
    runs[key.serial] = run;
    asio::co_spawn(io, run_item(key, run),
                   asio::bind_cancellation_slot(
                       run->signal.slot(), [this, key](std::exception_ptr) { on_run_done(key); }));
}

void EngineThread::Impl::cancel_run(std::uint64_t serial) {
    auto it = runs.find(serial);
    if (it == runs.end() || it->second->cancel_requested) {
        return;
    }
    it->second->cancel_requested = true;
    it->second->signal.emit(asio::cancellation_type::terminal);
}

void EngineThread::Impl::on_run_done(RunKey key) {
    host.run_ended(key);
    auto it = runs.find(key.serial);
    if (it != runs.end()) {
        // The signal may still be on the stack that called this handler: free it later.
        asio::post(io, [keep = std::move(it->second)] {});
        runs.erase(it);
    }
    if (changed) {
        changed->notify();
    }
}

void EngineThread::Impl::handle_stop(RunKey key, std::function<void(Item&)> update) {
    host.finish_run(key, {std::nullopt, "", std::move(update)});
}

// ---- runs ----

asio::awaitable<void> EngineThread::Impl::run_item(RunKey key, std::shared_ptr<Run> run) {
    std::optional<Item> item = host.run_item(key);
    if (!item) {
        co_return;
    }
    if (item->kind == ItemKind::video) {
        co_await run_video(key, std::move(*item), run);
    } else {
        co_await run_http(key, std::move(*item), run);
    }
}

asio::awaitable<void> EngineThread::Impl::run_http(RunKey key, Item item,
                                                   std::shared_ptr<Run> run) {
    if (!client) {
        host.finish_run(key, {Trigger::run_failed, NetworkError(client_error).error_string(), {}});
        co_return;
    }
    const Settings settings = host.current_settings();
    JobOptions options;
    options.connections = run_connections(settings, item.connections);
    options.headers = item_headers(item);
    options.sign_in = download_sign_in(item.extra.get(), settings);
    options.limiter = host.shared_limiter();
    options.rate_limit = speed_limit_of(item);
    options.client = client.get();
    options.max_retries = static_cast<int>(setting_int(settings, "max_retries", 6));
    options.min_free_bytes = setting_int(settings, "min_free_mb", 0) * 1048576;
    options.expected_sha256 = item.sha256;
    options.look_up_sha256 = item.extra["checksum_lookup"] == true;
    auto job = std::make_shared<Job>(item.url, item.path, std::move(options));
    job->on_bytes = [this](std::int64_t n) { host.count_bytes(n); };
    host.attach_job(key, job);

    std::string final_path;
    std::exception_ptr failure;
    try {
        final_path = co_await job->run();
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        host.finish_run(key,
                        {Trigger::run_returned, "", [&](Item& it) {
                             std::optional<std::int64_t> size = job->size();
                             if (!size) {
                                 std::error_code ec;
                                 const auto on_disk = std::filesystem::file_size(final_path, ec);
                                 size = ec ? 0 : static_cast<std::int64_t>(on_disk);
                             }
                             it.size = size;
                             it.downloaded = *size;
                             it.filename = std::filesystem::path(final_path).filename().string();
                         }});
        co_return;
    }
    if (run->cancel_requested) {
        handle_stop(key, [&](Item& it) { it.downloaded = job->downloaded(); });
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const InsufficientSpace& e) {
        host.finish_run(key, {Trigger::run_no_space, std::string("space:") + e.what(), {}});
    } catch (const DownloadError& e) {
        host.finish_run(key, {Trigger::run_failed, e.error_string(), {}});
    } catch (...) {
        manager_log_error("download crashed", std::current_exception());
        host.finish_run(key, {Trigger::run_crashed, "error:" + failure_text(failure), {}});
    }
}

asio::awaitable<void> EngineThread::Impl::run_video(RunKey key, Item item,
                                                    std::shared_ptr<Run> run) {
    auto flag = std::make_shared<CancelFlag>();
    host.attach_cancel_flag(key, flag);
    auto outcome = std::make_shared<VideoOutcome>();
    post_video_download(item, video_options(key, item, flag, outcome), outcome);
    co_await wait_for_video(*outcome, *run);
    if (!outcome->done) {
        // The worker stops at its next progress report; its result is dropped.
        flag->set();
        handle_stop(key);
        co_return;
    }
    finish_video(key, *outcome);
}

DownloadOptions EngineThread::Impl::video_options(RunKey key, const Item& item,
                                                  std::shared_ptr<CancelFlag> flag,
                                                  std::shared_ptr<VideoOutcome> outcome) {
    DownloadOptions options;
    auto height = item.extra->find("height");
    options.height = height != item.extra->end() && height->is_number()
                         ? std::optional<int>(height->get<int>())
                         : std::nullopt;
    auto container = item.extra->find("container");
    options.container = container != item.extra->end() && container->is_string()
                            ? container->get<std::string>()
                            : "mp4";
    auto audio = item.extra->find("audio_only");
    options.audio_only = audio != item.extra->end() && audio->is_boolean() && audio->get<bool>();
    options.proxy = setting_text(host.current_settings(), "proxy");
    options.rate_limit = host.shared_limiter()->rate();
    options.cancel = std::move(flag);
    // Runs on the worker thread; the link is cut once the engine has been joined.
    options.progress = [link = link, key, outcome = std::move(outcome)](
                           std::int64_t done, std::optional<std::int64_t> total, double speed,
                           const std::string&) {
        std::lock_guard linked(link->mu);
        if (link->host == nullptr) {
            return;
        }
        link->host->report_progress(key, done, total, speed);
        link->host->count_bytes(std::max<std::int64_t>(0, done - outcome->last_bytes));
        outcome->last_bytes = done;
    };
    return options;
}

void EngineThread::Impl::post_video_download(const Item& item, DownloadOptions options,
                                             std::shared_ptr<VideoOutcome> outcome) {
    {
        std::lock_guard guard(state_mu);
        ++busy_workers;
    }
    asio::post(video_pool, [this, outcome = std::move(outcome), url = item.url,
                            dest = item.dest_dir, options = std::move(options)] {
        std::string path;
        std::exception_ptr error;
        try {
            path = download(url, dest, options);
        } catch (...) {
            error = std::current_exception();
        }
        asio::post(io, [outcome, path = std::move(path), error] {
            outcome->done = true;
            outcome->path = path;
            outcome->error = error;
            if (outcome->waiter != nullptr) {
                outcome->waiter->notify();
            }
        });
        // Last: once the count drops, `join` may let the engine go.
        std::lock_guard guard(state_mu);
        --busy_workers;
        state_cv.notify_all();
    });
}

asio::awaitable<void> EngineThread::Impl::wait_for_video(VideoOutcome& outcome, const Run& run) {
    Wakeup wakeup(io.get_executor());
    outcome.waiter = &wakeup;
    try {
        while (!outcome.done && !run.cancel_requested) {
            co_await wakeup.wait();
        }
    } catch (...) {
        // A cancellation that arrived before the first wait: the caller sees the run unfinished.
    }
    outcome.waiter = nullptr;
}

void EngineThread::Impl::finish_video(RunKey key, const VideoOutcome& outcome) {
    if (!outcome.error) {
        const std::string path = outcome.path;
        host.finish_run(key, {Trigger::run_returned, "", [&](Item& it) {
                                  it.path = path;
                                  std::error_code ec;
                                  if (!path.empty() && std::filesystem::exists(path, ec)) {
                                      const auto size = static_cast<std::int64_t>(
                                          std::filesystem::file_size(path, ec));
                                      it.filename = std::filesystem::path(path).filename().string();
                                      if (!ec) {
                                          it.size = size;
                                          it.downloaded = size;
                                      }
                                  }
                              }});
        return;
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const Cancelled&) {
        handle_stop(key);
    } catch (const VideoError& e) {
        host.finish_run(key, {Trigger::run_failed, e.error_string(), {}});
    } catch (...) {
        manager_log_error("video crashed", std::current_exception());
        host.finish_run(key, {Trigger::run_crashed, "error:" + failure_text(outcome.error), {}});
    }
}

// ---- shutdown, calls, probe ----

asio::awaitable<void> EngineThread::Impl::shutdown_routine() {
    sched_signal.emit(asio::cancellation_type::terminal);
    while (sched_running) {
        co_await changed->wait();
    }
    for (const RunKey& key : host.reschedule_runs(Reschedule::all)) {
        cancel_run(key.serial);
    }
    while (!runs.empty()) {
        co_await changed->wait();
    }
    if (client) {
        client->close();
    }
}

asio::awaitable<FileInfo> EngineThread::Impl::probe_task(std::string url, Headers headers,
                                                         SignIn sign_in) {
    if (!client) {
        throw NetworkError(client_error);
    }
    co_return co_await orvex::probe(*client, std::move(url), std::move(headers),
                                    std::move(sign_in));
}

// Hands `make()`'s awaitable to the loop and waits up to `wait` for its result.
template <class T, class Make>
T EngineThread::Impl::call(std::chrono::milliseconds wait, Make make) {
    if (std::this_thread::get_id() == thread_id) {
        throw std::logic_error("the engine thread cannot wait for itself");
    }
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    asio::post(io, [this, promise, make = std::move(make)]() mutable {
        auto deliver = [promise](std::exception_ptr e, auto... value) {
            if (e) {
                promise->set_exception(e);
            } else if constexpr (std::is_void_v<T>) {
                promise->set_value();
            } else {
                promise->set_value(std::move(value)...);
            }
        };
        asio::co_spawn(io, make(), std::move(deliver));
    });
    if (result.wait_for(wait) != std::future_status::ready) {
        throw TimeoutError();
    }
    return result.get();
}

// ---- EngineThread ----

EngineThread::EngineThread(EngineThreadHost& host) : impl_(std::make_unique<Impl>(host)) {}

EngineThread::~EngineThread() {
    if (impl_->thread.joinable()) {
        join(kDestroyJoinWait);
    }
}

void EngineThread::start(std::chrono::milliseconds wait) {
    Impl& s = *impl_;
    if (s.thread.joinable()) {
        return;
    }
    s.thread = std::thread([&s] { s.body(); });
    pthread_setname_np(s.thread.native_handle(), "orvexdm-engine");
    std::unique_lock guard(s.state_mu);
    s.state_cv.wait_for(guard, wait, [&s] { return s.ready; });
}

bool EngineThread::started() const {
    return impl_->thread.joinable();
}

void EngineThread::shutdown(std::chrono::milliseconds wait) {
    Impl& s = *impl_;
    try {
        s.call<void>(wait, [&s] { return s.shutdown_routine(); });
    } catch (const std::exception& e) {
        manager_log_warning(std::string("engine shutdown incomplete: ") + e.what());
    }
}

bool EngineThread::join(std::chrono::milliseconds wait) {
    Impl& s = *impl_;
    asio::post(s.io, [&s] {
        s.work.reset();
        s.io.stop();
    });
    // One bound for the thread and the video workers: a cancelled worker ends as soon as its
    // yt-dlp is killed, and the pool's destructor must not wait for one that does not.
    std::unique_lock guard(s.state_mu);
    const bool ended =
        s.state_cv.wait_for(guard, wait, [&s] { return s.ended && s.busy_workers == 0; });
    const bool thread_ended = s.ended;
    guard.unlock();
    if (thread_ended) {
        s.thread.join();
    } else {
        s.thread.detach();
    }
    {
        std::lock_guard linked(s.link->mu);
        s.link->host = nullptr;
    }
    return ended;
}

void EngineThread::post_cancel(std::uint64_t serial) {
    asio::post(impl_->io, [s = impl_.get(), serial] { s->cancel_run(serial); });
}

void EngineThread::post_connections(std::shared_ptr<Job> job, int connections) {
    asio::post(impl_->io,
               [job = std::move(job), connections] { job->set_connections(connections); });
}

void EngineThread::post_piece_copy(std::int64_t id) {
    asio::post(impl_->io, [&host = impl_->host, id] { host.copy_pieces(id); });
}

FileInfo EngineThread::probe(std::string url, Headers headers, SignIn sign_in,
                             std::chrono::milliseconds wait) {
    Impl& s = *impl_;
    return s.call<FileInfo>(
        wait, [&s, url = std::move(url), headers = std::move(headers),
               sign_in = std::move(sign_in)] { return s.probe_task(url, headers, sign_in); });
}

}  // namespace orvex
