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

#include "core/db/database.hpp"
#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"
#include "core/engine/probe.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/log/log.hpp"
#include "core/manager/call_timeout.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/engine.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "core/manager/scheduler.hpp"
#include "core/video/download.hpp"
#include "core/video/video_error.hpp"

namespace orvex {
namespace {

const Logger& log() {
    static const Logger logger("orvexdm.manager");
    return logger;
}

constexpr int CLIENT_CONNECTIONS = 32;
constexpr auto TICK_PAUSE = std::chrono::milliseconds(500);
constexpr double PERSIST_EVERY = 3.0;
// Video downloads block one worker each. The concurrency cap (at most 20 in the settings) bounds
// the runs, but a cancelled video keeps its worker until its next progress report or the end of a
// merge, so the pool leaves room for those on top of the default cap of 3.
constexpr int VIDEO_WORKERS = 8;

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

struct Engine::Impl {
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

    // What a video worker reaches of the manager. Cut when the engine is joined, so that a
    // worker still running after `stop` gave up on it touches nothing that may be gone.
    struct WorkerLink {
        std::mutex mu;
        Manager* manager = nullptr;
    };

    explicit Impl(Manager& manager) : m(manager), link(std::make_shared<WorkerLink>()) {
        link->manager = &manager;
    }

    Manager& m;
    std::shared_ptr<WorkerLink> link;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::thread::id thread_id;
    asio::thread_pool video_pool{VIDEO_WORKERS};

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
    asio::awaitable<void> run_item(std::int64_t id, std::shared_ptr<Run> run);
    asio::awaitable<void> run_http(std::int64_t id, Item item, std::shared_ptr<Run> run);
    asio::awaitable<void> run_video(std::int64_t id, Item item, std::shared_ptr<Run> run);
    asio::awaitable<void> shutdown_routine();
    asio::awaitable<FileInfo> probe_task(std::string url, Headers headers);
    void cancel_run(std::int64_t id, std::uint64_t serial);
    void on_run_done(std::int64_t id, std::uint64_t serial);
    // True while `serial` is the run of item `id`: false once the run has ended or `remove` has
    // discarded it (the id may then belong to a new item). Caller holds `mu_`.
    bool owns_locked(std::int64_t id, std::uint64_t serial) const;
    // Writes the queued rows unless another thread is at it; a failure is logged, and the rows
    // go with the next save.
    void write_rows(const char* what);

    // Ends a run: applies `update` to the item, moves it by `trigger` (absent: by its stop
    // reason), resets the live values, saves, unregisters the run and emits the event; all state
    // changes under one hold of `mu_`.
    template <class Update>
    void finish(std::int64_t id, std::uint64_t serial, std::optional<Trigger> trigger,
                std::string error, Update update);
    Trigger take_stop_reason_locked(std::int64_t id);
    // Ends a cancelled run by its stop reason, or as "paused" when there is none.
    template <class Update>
    void handle_stop(std::int64_t id, std::uint64_t serial, Update update);
    void unregister_locked(std::int64_t id, std::uint64_t serial);

    template <class T, class Make>
    T call(double wait, Make make);
};

// ---- thread and loop ----

void Engine::Impl::body() {
    thread_id = std::this_thread::get_id();
    work.emplace(io.get_executor());
    changed = std::make_unique<Wakeup>(io.get_executor());
    try {
        client = make_client(io.get_executor(), setting_text(m.settings(), "proxy"),
                             kInactivityTimeout, CLIENT_CONNECTIONS);
    } catch (const std::exception& e) {
        // HTTP runs and probes then fail with this text; the scheduler runs on.
        client_error = std::string("the HTTP client could not be made: ") + e.what();
        log().error(client_error, std::current_exception());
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

asio::awaitable<void> Engine::Impl::scheduler() {
    asio::steady_timer timer(io);
    for (;;) {
        try {
            tick();
        } catch (...) {
            log().error("scheduler tick failed", std::current_exception());
        }
        ++m.ticks_;
        timer.expires_after(TICK_PAUSE);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

// ---- scheduler ----

void Engine::Impl::tick() {
    const Clock& clock = *m.clock_;
    const double now = clock.now();
    const Settings settings = m.settings();
    const bool open = schedule_open(settings, clock.local(now));
    if (!open) {
        std::vector<std::pair<std::int64_t, std::uint64_t>> to_cancel;
        {
            std::lock_guard guard(m.mu_);
            for (const auto& [id, serial] : m.tasks_) {
                if (m.stopping_.emplace(id, StopReason::reschedule).second) {
                    to_cancel.emplace_back(id, serial);
                }
            }
        }
        for (const auto& [id, serial] : to_cancel) {
            cancel_run(id, serial);
        }
    }
    m._sync_live();
    const double mono = clock.monotonic();
    if (!last_persist || mono - *last_persist > PERSIST_EVERY) {
        last_persist = mono;
        {
            std::lock_guard guard(m.mu_);
            for (const auto& [id, item] : m.items_) {
                if (item.status == Status::downloading) {
                    m._persist_locked(item);
                }
            }
        }
        write_rows("saving the running downloads failed");
        try {
            m._flush_traffic();
        } catch (...) {
            // The bytes stay pending for the next flush.
            log().error("saving the traffic failed", std::current_exception());
        }
    }
    if (!open) {
        return;
    }
    const int cap = max_concurrent(settings);
    std::vector<QueueEntry> entries;
    int running = 0;
    {
        std::lock_guard guard(m.mu_);
        // Runs being stopped count until they end, discarded ones included.
        running = static_cast<int>(m.tasks_.size() + m.discarded_.size());
        if (running >= cap) {
            return;
        }
        entries.reserve(m.items_.size());
        for (const auto& [id, item] : m.items_) {
            if (item.status == Status::queued) {
                entries.push_back(
                    {id, item.queue_order, item.status, m.tasks_.count(id) > 0, item.scheduled_at});
            }
        }
    }
    for (std::int64_t id : pick_starts(std::move(entries), running, cap, now)) {
        start_item(id);
    }
}

void Engine::Impl::start_item(std::int64_t id) {
    Item copy;
    std::uint64_t serial = 0;
    {
        std::lock_guard guard(m.mu_);
        auto it = m.items_.find(id);
        if (it == m.items_.end() || m.tasks_.count(id) > 0) {
            return;
        }
        const auto to = next_status(it->second.status, Trigger::tick_start);
        if (!to) {
            return;
        }
        copy = it->second;
        copy.status = to->status;
        copy.error.clear();
        m._persist_locked(copy);
        it->second = copy;
        serial = next_serial++;
        m.tasks_[id] = serial;
        m.stopping_.erase(id);
    }
    auto run = std::make_shared<Run>(serial);
    runs[serial] = run;
    write_rows("saving a started run failed");
    m._emit("changed", copy);
    asio::co_spawn(
        io, run_item(id, run),
        asio::bind_cancellation_slot(run->signal.slot(), [this, id, serial](std::exception_ptr) {
            on_run_done(id, serial);
        }));
}

void Engine::Impl::cancel_run(std::int64_t, std::uint64_t serial) {
    auto it = runs.find(serial);
    if (it == runs.end() || it->second->cancel_requested) {
        return;
    }
    it->second->cancel_requested = true;
    it->second->signal.emit(asio::cancellation_type::terminal);
}

void Engine::Impl::on_run_done(std::int64_t id, std::uint64_t serial) {
    {
        std::lock_guard guard(m.mu_);
        unregister_locked(id, serial);
    }
    m.task_ended_.notify_all();
    // A run that `remove` left behind has written its last metadata by now: delete its data.
    m._end_discarded(serial);
    auto it = runs.find(serial);
    if (it != runs.end()) {
        // The signal may still be on the stack that called this handler: free it later.
        asio::post(io, [keep = std::move(it->second)] {});
        runs.erase(it);
    }
    if (changed) {
        changed->notify();
    }
}

bool Engine::Impl::owns_locked(std::int64_t id, std::uint64_t serial) const {
    auto task = m.tasks_.find(id);
    return task != m.tasks_.end() && task->second == serial;
}

void Engine::Impl::write_rows(const char* what) {
    try {
        m._write_rows(false);
    } catch (...) {
        log().error(what, std::current_exception());
    }
}

void Engine::Impl::unregister_locked(std::int64_t id, std::uint64_t serial) {
    auto task = m.tasks_.find(id);
    if (task == m.tasks_.end() || task->second != serial) {
        return;
    }
    m.tasks_.erase(task);
    m.jobs_.erase(id);
    m.cancel_flags_.erase(id);
    m.stopping_.erase(id);
}

template <class Update>
void Engine::Impl::finish(std::int64_t id, std::uint64_t serial, std::optional<Trigger> by,
                          std::string error, Update update) {
    Item copy;
    Trigger trigger = Trigger::run_cancelled;
    {
        std::lock_guard guard(m.mu_);
        if (!owns_locked(id, serial)) {
            // Discarded by `remove`: the item is gone and its id may be another's now.
            return;
        }
        // A stop reason is taken in the same hold that ends the run: a pause or removal asked
        // for up to this moment decides the outcome; any later one finds no task.
        trigger = by ? *by : take_stop_reason_locked(id);
        auto it = m.items_.find(id);
        if (it == m.items_.end()) {
            unregister_locked(id, serial);
            m.task_ended_.notify_all();
            return;
        }
        Item& item = it->second;
        update(item);
        const auto to = next_status(item.status, trigger);
        if (to) {
            item.status = to->status;
        }
        if (trigger == Trigger::stop_cancel) {
            // `remove` deletes the item next: no save, no event.
            unregister_locked(id, serial);
            m.task_ended_.notify_all();
            return;
        }
        item.error = std::move(error);
        item.speed = 0.0;
        item.eta.reset();
        item.active_conn = 0;
        if (trigger == Trigger::run_returned) {
            item.completed_at = m.clock_->now();
        }
        m._persist_locked(item);
        unregister_locked(id, serial);
        copy = item;
    }
    m.task_ended_.notify_all();
    // The run has ended whatever the database says; a row that fails stays queued for the next
    // save.
    write_rows("saving a finished run failed");
    const char* event = trigger == Trigger::run_returned ? "completed"
                        : trigger == Trigger::run_failed || trigger == Trigger::run_crashed
                            ? "error"
                            : "changed";
    m._emit(event, copy);
}

template <class Update>
void Engine::Impl::handle_stop(std::int64_t id, std::uint64_t serial, Update update) {
    finish(id, serial, std::nullopt, "", update);
}

Trigger Engine::Impl::take_stop_reason_locked(std::int64_t id) {
    auto reason = m.stopping_.find(id);
    if (reason == m.stopping_.end()) {
        return Trigger::run_cancelled;
    }
    const StopReason r = reason->second;
    m.stopping_.erase(reason);
    switch (r) {
        case StopReason::pause:
            return Trigger::stop_pause;
        case StopReason::reschedule:
            return Trigger::stop_reschedule;
        case StopReason::cancel:
            return Trigger::stop_cancel;
    }
    return Trigger::run_cancelled;
}

// ---- runs ----

asio::awaitable<void> Engine::Impl::run_item(std::int64_t id, std::shared_ptr<Run> run) {
    Item item;
    {
        std::lock_guard guard(m.mu_);
        auto it = m.items_.find(id);
        if (it == m.items_.end() || !owns_locked(id, run->serial)) {
            co_return;
        }
        item = it->second;
    }
    if (item.kind == "video") {
        co_await run_video(id, std::move(item), run);
    } else {
        co_await run_http(id, std::move(item), run);
    }
}

asio::awaitable<void> Engine::Impl::run_http(std::int64_t id, Item item, std::shared_ptr<Run> run) {
    const std::uint64_t serial = run->serial;
    if (!client) {
        finish(id, serial, Trigger::run_failed, NetworkError(client_error).error_string(),
               [](Item&) {});
        co_return;
    }
    const Settings settings = m.settings();
    JobOptions options;
    options.connections = run_connections(settings, item.connections);
    options.headers = item_headers(item);
    options.limiter = m.limiter_;
    options.client = client.get();
    options.max_retries = static_cast<int>(setting_int(settings, "max_retries", 6));
    options.min_free_bytes = setting_int(settings, "min_free_mb", 0) * 1048576;
    options.expected_sha256 = item.sha256;
    auto job = std::make_shared<Job>(item.url, item.path, std::move(options));
    job->on_bytes = [this](std::int64_t n) { m._count_bytes(n); };
    {
        std::lock_guard guard(m.mu_);
        if (owns_locked(id, serial)) {
            m.jobs_[id] = job;
        }
    }

    std::string final_path;
    std::exception_ptr failure;
    try {
        final_path = co_await job->run();
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        finish(id, serial, Trigger::run_returned, "", [&](Item& it) {
            std::optional<std::int64_t> size = job->size();
            if (!size) {
                std::error_code ec;
                const auto on_disk = std::filesystem::file_size(final_path, ec);
                size = ec ? 0 : static_cast<std::int64_t>(on_disk);
            }
            it.size = size;
            it.downloaded = *size;
            it.filename = std::filesystem::path(final_path).filename().string();
        });
        co_return;
    }
    if (run->cancel_requested) {
        handle_stop(id, serial, [&](Item& it) { it.downloaded = job->downloaded(); });
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const InsufficientSpace& e) {
        finish(id, serial, Trigger::run_no_space, std::string("space:") + e.what(), [](Item&) {});
    } catch (const DownloadError& e) {
        finish(id, serial, Trigger::run_failed, e.error_string(), [](Item&) {});
    } catch (...) {
        log().error("download crashed", std::current_exception());
        finish(id, serial, Trigger::run_crashed, "error:" + failure_text(failure), [](Item&) {});
    }
}

asio::awaitable<void> Engine::Impl::run_video(std::int64_t id, Item item,
                                              std::shared_ptr<Run> run) {
    const std::uint64_t serial = run->serial;
    auto flag = std::make_shared<CancelFlag>();
    {
        std::lock_guard guard(m.mu_);
        if (owns_locked(id, serial)) {
            m.cancel_flags_[id] = flag;
        }
    }
    auto outcome = std::make_shared<VideoOutcome>();
    const Settings settings = m.settings();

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
    options.proxy = setting_text(settings, "proxy");
    options.rate_limit = m.limiter_->rate();
    options.cancel = flag;
    options.progress = [link = link, id, serial, outcome](std::int64_t done,
                                                          std::optional<std::int64_t> total,
                                                          double speed, const std::string&) {
        std::lock_guard linked(link->mu);
        if (link->manager == nullptr) {
            return;
        }
        Manager& manager = *link->manager;
        {
            std::lock_guard guard(manager.mu_);
            auto task = manager.tasks_.find(id);
            auto it = manager.items_.find(id);
            if (task != manager.tasks_.end() && task->second == serial &&
                it != manager.items_.end()) {
                Item& live = it->second;
                live.downloaded = done;
                if (total && *total != 0) {
                    live.size = total;
                }
                live.speed = speed;
                live.eta = total && speed > 1.0
                               ? std::optional<double>(static_cast<double>(*total - done) / speed)
                               : std::nullopt;
            }
        }
        manager._count_bytes(std::max<std::int64_t>(0, done - outcome->last_bytes));
        outcome->last_bytes = done;
    };

    {
        std::lock_guard guard(state_mu);
        ++busy_workers;
    }
    asio::post(video_pool,
               [this, outcome, url = item.url, dest = item.dest_dir, options = std::move(options)] {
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

    Wakeup wakeup(io.get_executor());
    outcome->waiter = &wakeup;
    try {
        while (!outcome->done && !run->cancel_requested) {
            co_await wakeup.wait();
        }
    } catch (...) {
        // A cancellation that arrived before the first wait: handled below.
    }
    outcome->waiter = nullptr;

    if (!outcome->done) {
        // The worker stops at its next progress report; its result is dropped.
        flag->set();
        handle_stop(id, serial, [](Item&) {});
        co_return;
    }
    if (!outcome->error) {
        const std::string path = outcome->path;
        finish(id, serial, Trigger::run_returned, "", [&](Item& it) {
            it.path = path;
            std::error_code ec;
            if (!path.empty() && std::filesystem::exists(path, ec)) {
                const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
                it.filename = std::filesystem::path(path).filename().string();
                if (!ec) {
                    it.size = size;
                    it.downloaded = size;
                }
            }
        });
        co_return;
    }
    try {
        std::rethrow_exception(outcome->error);
    } catch (const Cancelled&) {
        handle_stop(id, serial, [](Item&) {});
    } catch (const VideoError& e) {
        finish(id, serial, Trigger::run_failed, e.error_string(), [](Item&) {});
    } catch (...) {
        log().error("video crashed", std::current_exception());
        finish(id, serial, Trigger::run_crashed, "error:" + failure_text(outcome->error),
               [](Item&) {});
    }
}

// ---- shutdown, calls, probe ----

asio::awaitable<void> Engine::Impl::shutdown_routine() {
    sched_signal.emit(asio::cancellation_type::terminal);
    while (sched_running) {
        co_await changed->wait();
    }
    std::vector<std::pair<std::int64_t, std::uint64_t>> to_cancel;
    {
        std::lock_guard guard(m.mu_);
        for (const auto& [id, serial] : m.tasks_) {
            m.stopping_[id] = StopReason::reschedule;
            to_cancel.emplace_back(id, serial);
        }
    }
    for (const auto& [id, serial] : to_cancel) {
        cancel_run(id, serial);
    }
    while (!runs.empty()) {
        co_await changed->wait();
    }
    if (client) {
        client->close();
    }
}

asio::awaitable<FileInfo> Engine::Impl::probe_task(std::string url, Headers headers) {
    if (!client) {
        throw NetworkError(client_error);
    }
    co_return co_await orvex::probe(*client, std::move(url), std::move(headers));
}

// Hands `make()`'s awaitable to the loop and waits up to `wait` seconds for its result.
template <class T, class Make>
T Engine::Impl::call(double wait, Make make) {
    if (std::this_thread::get_id() == thread_id) {
        throw std::logic_error("the engine thread cannot wait for itself");
    }
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    asio::post(io, [this, promise, make = std::move(make)]() mutable {
        asio::co_spawn(io, make(), [promise](std::exception_ptr e, auto... value) {
            if (e) {
                promise->set_exception(e);
            } else if constexpr (sizeof...(value) == 0) {
                promise->set_value();
            } else {
                promise->set_value(std::move(value)...);
            }
        });
    });
    if (result.wait_for(std::chrono::duration<double>(wait)) != std::future_status::ready) {
        throw TimeoutError();
    }
    return result.get();
}

// ---- Engine ----

Engine::Engine(Manager& manager) : impl_(std::make_unique<Impl>(manager)) {}

Engine::~Engine() {
    if (impl_->thread.joinable()) {
        join(5.0);
    }
}

void Engine::start(double wait) {
    Impl& s = *impl_;
    if (s.thread.joinable()) {
        return;
    }
    s.thread = std::thread([&s] { s.body(); });
    pthread_setname_np(s.thread.native_handle(), "orvexdm-engine");
    std::unique_lock guard(s.state_mu);
    s.state_cv.wait_for(guard, std::chrono::duration<double>(wait), [&s] { return s.ready; });
}

bool Engine::started() const {
    return impl_->thread.joinable();
}

void Engine::shutdown(double wait) {
    Impl& s = *impl_;
    try {
        s.call<void>(wait, [&s] { return s.shutdown_routine(); });
    } catch (const std::exception& e) {
        log().warning(std::string("engine shutdown incomplete: ") + e.what());
    }
}

bool Engine::join(double wait) {
    Impl& s = *impl_;
    asio::post(s.io, [&s] {
        s.work.reset();
        s.io.stop();
    });
    // One bound for the thread and the video workers: a cancelled worker ends as soon as its
    // yt-dlp is killed, and the pool's destructor must not wait for one that does not.
    std::unique_lock guard(s.state_mu);
    const bool ended = s.state_cv.wait_for(guard, std::chrono::duration<double>(wait),
                                           [&s] { return s.ended && s.busy_workers == 0; });
    const bool thread_ended = s.ended;
    guard.unlock();
    if (thread_ended) {
        s.thread.join();
    } else {
        s.thread.detach();
    }
    {
        std::lock_guard linked(s.link->mu);
        s.link->manager = nullptr;
    }
    return ended;
}

void Engine::post_cancel(std::int64_t id, std::uint64_t serial) {
    asio::post(impl_->io, [s = impl_.get(), id, serial] { s->cancel_run(id, serial); });
}

void Engine::post_piece_copy(std::int64_t id) {
    asio::post(impl_->io, [&m = impl_->m, id] { m._copy_pieces(id); });
}

FileInfo Engine::probe(std::string url, Headers headers, double wait) {
    Impl& s = *impl_;
    return s.call<FileInfo>(wait, [&s, url = std::move(url), headers = std::move(headers)] {
        return s.probe_task(url, headers);
    });
}

}  // namespace orvex
