#pragma once
// The one owner of the list of downloads: the registry the window works on, and the façade over
// the settings with the limits derived from them, the rows' writer, the traffic counters, the
// listeners, the piece cache and the engine thread that runs downloads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/settings.hpp"
#include "core/engine/file_info.hpp"
#include "core/engine/piece_view.hpp"
#include "core/engine/sign_in.hpp"
#include "core/manager/calendar_clock.hpp"
#include "core/manager/duplicate_error.hpp"
#include "core/manager/engine_thread_host.hpp"
#include "core/manager/item.hpp"
#include "core/manager/listener_list.hpp"
#include "core/manager/piece_cache.hpp"
#include "core/manager/row_writer.hpp"
#include "core/manager/settings_store.hpp"
#include "core/manager/stats.hpp"
#include "core/manager/traffic_counter.hpp"
#include "core/utils/unique_path.hpp"

namespace orvex {

class CancelFlag;
class CookieSeal;
class Database;
class EngineThread;
class Job;
class RateLimiter;

struct AddOptions {
    std::optional<std::string> filename;  // wanted name (video: the title)
    std::optional<std::string> dest_dir;  // absent or empty: target_dir of the category
    std::optional<int> connections;       // absent or 0: the setting "connections"
    std::map<std::string, std::string> headers;
    std::optional<std::int64_t> size;
    bool start = true;  // false adds the item "paused"
    std::optional<double> scheduled_at;
    std::string sha256;
    bool allow_duplicate = false;
    ItemKind kind = ItemKind::http;
    std::optional<nlohmann::json> extra;
};

struct ManagerOptions {
    std::shared_ptr<const Clock> clock = system_clock();
    std::filesystem::path seal_key_path;  // empty: default_seal_key_path()
};

// A download's own limits; a field left absent stays as it is.
struct LimitChange {
    std::optional<int> connections;           // clamped to 1..32
    std::optional<std::int64_t> speed_limit;  // bytes per second; 0: none
};

enum class StopReason { pause, reschedule, cancel };

// Threads and locks.
//
// The GUI thread calls the registry operations; the engine thread ("orvexdm-engine") owns the
// event loop, the shared HTTP client, the scheduler and every download task; a video worker
// thread runs each video download. Only the engine thread creates, cancels and unregisters
// tasks: other threads post requests to its loop and never run engine code themselves.
//
// The manager is a façade over parts that each keep their lock beside the state it guards, private
// to the part: `SettingsStore` (the settings and the limits, settings_store.hpp), `RowWriter` (the
// rows waiting to be written, row_writer.hpp), `TrafficCounter` (the byte counters, atomics, booked
// under the database's lock, traffic_counter.hpp), `ListenerList` (listener_list.hpp) and
// `PieceCache` (piece_cache.hpp). What stays here is the registry: the items and their runs.
//
// `mu_` guards `items_`, `tasks_`, `jobs_`, `cancel_flags_`, `stopping_` and `discarded_`. A
// run's start (status "downloading" + task registered) and its end (final status + everything
// unregistered) each happen under one hold of `mu_`, so an operation that tests a status or a task
// under `mu_` sees a run either entirely started or entirely ended; an operation's test and the
// change that depends on it happen in one hold. `pause` and `remove` record the stop reason and
// post the cancellation while holding `mu_`: the run's end takes the reason in the same hold of
// `mu_` that sets the final status and unregisters the run, so it always finds it.
// A run is known by its serial, not by its item's id alone: a run that `remove` gave up waiting
// for moves to `discarded_`, touches no item when it ends (its id may belong to a new item by
// then), and deletes its partial files when the removal asked for that.
// A video worker changes only its own run's item's live values, under `mu_`, and the byte counters.
// The engine thread and the video workers reach this state only through `EngineThreadHost`, whose
// calls (manager_runs.cpp) each take `mu_` at most once and return without it; the engine thread
// holds no lock of its own while it calls them, except a video worker's link lock, taken before
// `mu_`. `remove` waits for the end on a condition variable, which releases `mu_`, so the engine
// thread can finish the run meanwhile; the GUI thread holds no lock while it waits for the engine
// thread, and the engine thread never waits for the GUI thread.
//
// No SQLite work happens under `mu_`: changes queue the rows to write in the `RowWriter` (whose
// lock is taken inside `mu_`), and the thread that made them writes them after releasing `mu_`.
//
// Lock order: `add_lock_` -> `mu_` -> the row writer's lock; `add_lock_` -> the database's lock
// (never inside `mu_`); the settings store's writer lock -> the database's lock, then the settings
// map's lock once the database's lock is released. The settings map's lock, the listener list's
// and the piece cache's are leaves: nothing else is taken while they are held. Listeners are called
// with no lock held, each with a copy of the item taken under `mu_`.
class Manager final : private EngineThreadHost {
  public:
    using Listener = ItemListener;

    // Opens the database ("orvexdm.db" in the data folder when no path is given), loads the
    // settings and the list, and applies the limits. Database errors reach the caller.
    explicit Manager(std::optional<std::filesystem::path> db_path = std::nullopt,
                     ManagerOptions options = {});
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Registry (GUI thread).
    void on(Listener listener);
    std::string target_dir(const std::string& category) const;
    std::optional<Item> find_duplicate(const std::string& url) const;
    Item add(const std::string& url, AddOptions options = {});
    void pause(std::int64_t id);
    void resume(std::int64_t id);
    void cancel(std::int64_t id, bool delete_files = true);
    void remove(std::int64_t id, bool delete_file = false, bool delete_partial = true);
    // Removes several items at once: every run among them is cancelled in one step and waited
    // for once, at most about 2 s in all. A run still going after that is left to end by itself
    // and never touches an item again; its unfinished data is deleted when it ends. A file that
    // another item of the list has as its destination is never deleted.
    void remove(const std::vector<std::int64_t>& ids, bool delete_file = false,
                bool delete_partial = true);
    void move_in_queue(std::int64_t id, int delta);
    // Changes item `id`'s connections and own speed limit (nested inside the shared one), stored
    // with the item, whatever its status. A running download takes a new speed limit at once and
    // new connections from its next piece, without a restart.
    void set_limits(std::int64_t id, const LimitChange& change);
    // Sets the member `key` of item `id`'s `extra` to `value`; null removes it. A run under way
    // keeps the copy it started with.
    void set_extra(std::int64_t id, const std::string& key, nlohmann::json value);
    // The user name and password item `id`'s runs sign in with (stored sealed); an empty user
    // removes them.
    void set_credentials(std::int64_t id, const std::string& user, const std::string& password);
    void pause_all();
    void resume_all();
    // Copies of all items in queue order (ties by id), live values refreshed.
    std::vector<Item> snapshot();
    // Copies of the items "downloading" alone, live values refreshed: what a display needs
    // between events without copying the whole list.
    std::vector<Item> running();
    // A copy of item `id`, live values refreshed; absent when the list has no such item.
    std::optional<Item> find(std::int64_t id);
    // The pieces of item `id`'s segmented download as last copied on the engine thread: while it
    // runs, the job's, with each piece's speed since the copy before; while it waits (paused,
    // queued, failed), those its resume metadata records. Also a request for a fresh copy, ready
    // by the next call. Never waits for the engine, and copies nothing for other items. None
    // until a copy for this item is made (the first call for it); empty for a download without
    // pieces (a single stream, a finished or video download, no usable metadata).
    std::optional<std::vector<PieceView>> pieces(std::int64_t id);

    // Settings and limits. A value is stored first and takes effect only once stored: after a
    // database error the map is as it was.
    void set_setting(const std::string& key, nlohmann::json value);
    // Stores all of `values` in one transaction, then takes them all; on a database error none.
    void set_settings(const Settings& values);
    Settings settings() const;
    nlohmann::json setting(const std::string& key) const;  // null when absent
    // The database's folder: the data folder, where the files that go with the list are kept.
    const std::filesystem::path& data_folder() const { return data_folder_; }
    int eff_max_concurrent() const;
    int eff_connections(const Item& item) const;
    std::int64_t limiter_rate() const;

    // Traffic: bytes counted now, written to the day's total by `flush_traffic`.
    void count_bytes(std::int64_t n) override;
    void flush_traffic();

    // Statistics and history. The free-space query can block for a long time on a dead network
    // folder: a caller on the GUI thread skips it (free_space stays 0) and asks elsewhere.
    enum class FreeSpace { measure, skip };
    Stats stats(FreeSpace free_space = FreeSpace::measure);
    std::int64_t export_history(const std::filesystem::path& path,
                                const std::string& format = "csv");

    // Engine thread. `start` returns once the engine is ready, or after 10 s; `stop` stores the
    // running downloads "queued" with their progress and ends the thread.
    void start();
    void stop();
    // Probes a link on the engine thread; waits at most 45 s. Not on the engine thread.
    // `sign_in` gives the credentials; netrc follows the setting "use_netrc".
    FileInfo probe(const std::string& url, const std::map<std::string, std::string>& headers = {},
                   const SignIn& sign_in = {});
    // The manager's clock, for the window's own timing (the countdown when all downloads finish).
    std::shared_ptr<const Clock> shared_clock() const { return clock_; }
    // Scheduler ticks completed so far (for observers that wait for the scheduler).
    std::uint64_t ticks() const { return ticks_.load(); }

    // Points an item at a fresh link of the same file and queues it again. When the new link is
    // on another site (scheme, host or port), the item's Cookie and Referer headers are dropped,
    // from the probe and from the item, unless `keep_site_headers`.
    void update_url(std::int64_t id, const std::string& url, bool keep_site_headers = false);

  private:
    // A run that `remove` stopped waiting for: what to delete once it has ended.
    struct DiscardedRun {
        ItemKind kind = ItemKind::http;
        std::string path;
        bool delete_partial = false;
    };

    void load();
    // Queues every row and writes them, and the traffic; failures are logged.
    void persist_all();
    // The test of `unique_path` for a new download's path; used under `mu_` only.
    PathTaken taken_test_locked() const;
    // True when an item in the list (an unfinished one, with `unfinished_only`) has `path` as
    // its destination. Caller holds `mu_`.
    bool path_held_locked(const std::string& path, bool unfinished_only) const;
    // Records `reason` as the stop reason of item `id`'s run and asks the engine (and a video
    // worker) to end it; true when the item had a run. Caller holds `mu_`.
    bool stop_run_locked(std::int64_t id, StopReason reason);
    // Deletes the unfinished data of a discarded run that has ended. Caller holds no lock.
    void end_discarded(std::uint64_t serial);
    void sync_live_locked();

    // The engine's side (manager_runs.cpp): see EngineThreadHost.
    const Clock& clock() const override;
    Settings current_settings() const override;
    std::shared_ptr<RateLimiter> shared_limiter() const override;
    std::optional<Item> run_item(RunKey run) const override;
    StartCandidates start_candidates(int cap) const override;
    std::vector<RunKey> reschedule_runs(Reschedule which) override;
    void refresh_live_values() override;
    void save_progress() override;
    void tick_done() override;
    bool begin_run(RunKey run) override;
    void attach_job(RunKey run, std::shared_ptr<Job> job) override;
    void attach_cancel_flag(RunKey run, std::shared_ptr<CancelFlag> flag) override;
    void report_progress(RunKey run, std::int64_t done, std::optional<std::int64_t> total,
                         double speed) override;
    void finish_run(RunKey run, RunOutcome outcome) override;
    void run_ended(RunKey run) override;
    void copy_pieces(std::int64_t id) override;

    // True while `run` is the run of its item: false once it has ended or `remove` has discarded
    // it (the id may then belong to a new item). Caller holds `mu_`.
    bool owns_run_locked(RunKey run) const;
    // Forgets the run's task, job, cancel flag and stop reason, if `run` is still the item's run.
    // Caller holds `mu_`.
    void unregister_run_locked(RunKey run);
    // The trigger of a cancelled run's end: its stop reason, taken out. Caller holds `mu_`.
    Trigger take_stop_reason_locked(std::int64_t id);

    std::shared_ptr<const Clock> clock_;
    std::filesystem::path data_folder_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<CookieSeal> seal_;
    SettingsStore settings_;
    RowWriter rows_;
    TrafficCounter traffic_;
    ListenerList listeners_;
    PieceCache pieces_;

    std::recursive_mutex add_lock_;  // held by add from the duplicate test to the insert

    // The registry: the items and their runs.
    mutable std::mutex mu_;
    std::condition_variable task_ended_;
    std::map<std::int64_t, Item> items_;
    std::map<std::int64_t, std::uint64_t> tasks_;  // id -> serial of its run
    std::map<std::int64_t, std::shared_ptr<Job>> jobs_;
    std::map<std::int64_t, std::shared_ptr<CancelFlag>> cancel_flags_;
    std::map<std::int64_t, StopReason> stopping_;
    std::map<std::uint64_t, DiscardedRun> discarded_;  // serial -> run left behind by `remove`
    std::atomic<std::uint64_t> ticks_{0};

    std::unique_ptr<EngineThread> engine_;
};

}  // namespace orvex
