/*
 * Owns the download list `items_`, guarded by `mu_`, and fills it from the database at
 * construction. Each change follows the same order: the item is changed under `mu_` and its row
 * queued with rows_.queue_save; the lock is released; listeners are told; rows_.write stores the
 * queued rows. Runs live in `tasks_`, `jobs_` and `cancel_flags_`, kept by the engine thread, and
 * sync_live_locked copies their progress into the items before they are read. A run still going
 * when its item is removed moves to `discarded_` until it ends. start must precede probe, and stop
 * shuts the engine down and saves everything.
 */
#include "core/manager/manager.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/db/database.hpp"
#include "core/engine/job.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/credentials.hpp"
#include "core/manager/download_rows.hpp"
#include "core/manager/engine_thread.hpp"
#include "core/manager/history_export.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager_log.hpp"
#include "core/paths/paths.hpp"
#include "core/utils/categories.hpp"
#include "core/utils/file_names.hpp"
#include "core/utils/unique_path.hpp"
#include "core/video/download.hpp"

namespace orvex {
namespace {

// Limits for waits on the engine thread: starting it, shutting it down, joining it after saving,
// and one probe.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kShutdownWait = std::chrono::seconds(15);
constexpr auto kJoinWait = std::chrono::seconds(5);
constexpr auto kProbeWait = std::chrono::seconds(45);
// remove waits up to 2 s for cancelled runs, checking every 50 ms, which is about 40 checks when
// the manager's clock keeps real time.
constexpr auto kRemoveWait = std::chrono::seconds(2);
constexpr auto kRemoveWaitStep = std::chrono::milliseconds(50);

// Queue order, with the id breaking ties: two items of order 3 with ids 7 and 5 sort as 5, then 7.
bool queue_before(const Item& a, const Item& b) {
    return a.queue_order != b.queue_order ? a.queue_order < b.queue_order : a.id < b.id;
}

// A path given by the caller wins; otherwise the database file is in the data folder. The parent
// of either path becomes `data_folder_`.
std::filesystem::path database_path(const std::optional<std::filesystem::path>& given) {
    return given ? *given : data_dir() / "orvexdm.db";
}

}  // namespace

Manager::Manager(std::optional<std::filesystem::path> db_path, ManagerOptions options)
    : clock_(options.clock ? options.clock : system_clock()),
      data_folder_(database_path(db_path).parent_path()),
      db_(std::make_unique<Database>(database_path(db_path))),
      seal_(std::make_unique<CookieSeal>(options.seal_key_path.empty() ? default_seal_key_path()
                                                                       : options.seal_key_path)),
      settings_(*db_),
      rows_(*db_, *seal_),
      traffic_(*db_, *clock_) {
    // Loading here means the list is complete before any caller or the engine can see it.
    load();
}

Manager::~Manager() {
    // Only a started engine is stopped, so a manager that never ran start is destroyed without
    // saving through stop.
    if (engine_ && engine_->started()) {
        stop();
    }
}

void Manager::load() {
    // Read once before the rows. It chooses which trigger the state table applies to items saved
    // while downloading.
    const bool resume = setting_bool(settings(), "resume_on_start");
    std::vector<Item> rows = load_download_rows(*db_, *seal_);
    {
        std::lock_guard guard(mu_);
        for (Item& item : rows) {
            // An item saved as downloading has no run after a restart, so its status is moved on
            // by next_status.
            if (item.status == Status::downloading) {
                const auto to =
                    next_status(item.status, resume ? Trigger::load_resume : Trigger::load_hold);
                item.status = to->status;
            }
            // The id is read before the move, because the item is moved into the map.
            const std::int64_t id = item.id;
            items_.emplace(id, std::move(item));
        }
    }
}

// ---- events ----

void Manager::on(Listener listener) {
    listeners_.add(std::move(listener));
}

// ---- saving ----

void Manager::persist_all() {
    {
        std::lock_guard guard(mu_);
        // Live progress from the running jobs is copied into the items first, so the saved rows
        // hold the latest byte counts.
        sync_live_locked();
        for (const auto& [id, item] : items_) {
            rows_.queue_save(item);
        }
    }
    // One failure stops neither the rows of the others nor the traffic.
    try {
        rows_.write();
    } catch (...) {
        manager_log_error("saving the downloads failed", std::current_exception());
    }
    flush_traffic();
}

PathTaken Manager::taken_test_locked() const {
    // Paths of unfinished downloads are taken, and those of removed downloads whose runs have
    // not ended yet; a finished file counts only on disk. Most names are free at once and cost
    // one scan; a name that is taken (many adds of one name) builds a set for the next tries.
    auto taken = std::make_shared<std::unordered_set<std::string_view>>();
    // The flag and the set are shared by every copy of the returned test. The set holds views of
    // paths stored in `items_` and `discarded_`, so the test may be used only while `mu_` is held
    // and those maps are unchanged.
    auto built = std::make_shared<bool>(false);
    return [this, taken, built](const std::string& candidate) {
        if (*built) {
            return taken->contains(candidate);
        }
        // Until the set is built, each candidate costs one linear scan of both maps.
        const bool held = std::any_of(items_.begin(), items_.end(),
                                      [&](const auto& entry) {
                                          return entry.second.status != Status::completed &&
                                                 entry.second.path == candidate;
                                      }) ||
                          std::any_of(discarded_.begin(), discarded_.end(), [&](const auto& entry) {
                              return entry.second.path == candidate;
                          });
        if (held) {
            *built = true;
            for (const auto& [id, other] : items_) {
                if (other.status != Status::completed) {
                    taken->insert(other.path);
                }
            }
            for (const auto& [serial, run] : discarded_) {
                taken->insert(run.path);
            }
        }
        return held;
    };
}

// With `unfinished_only`, completed items do not count. It protects a path's partial data, while a
// finished file is protected by any holder of the path.
bool Manager::path_held_locked(const std::string& path, bool unfinished_only) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& entry) {
        const Item& item = entry.second;
        return item.path == path && !(unfinished_only && item.status == Status::completed);
    });
}

// Ends the record of a run that remove left behind, found by its serial. A second call for the
// same serial finds nothing and returns.
void Manager::end_discarded(std::uint64_t serial) {
    DiscardedRun run;
    {
        std::lock_guard guard(mu_);
        auto it = discarded_.find(serial);
        if (it == discarded_.end()) {
            return;
        }
        // Moved out and erased under the lock, so the path no longer counts as taken for later
        // adds.
        run = std::move(it->second);
        discarded_.erase(it);
        // A new download may have been given the path since: its files are not ours.
        if (run.path.empty() || path_held_locked(run.path, true)) {
            return;
        }
    }
    // Only HTTP runs have partial data. It is deleted only when the remover asked for that, and
    // without `mu_` held.
    if (run.kind == ItemKind::http && run.delete_partial) {
        cleanup_partial(run.path);
    }
}

// ---- registry ----

std::string Manager::target_dir(const std::string& category) const {
    return settings_.target_dir(category);
}

// Errored items never count, and a completed item counts only while its file exists on disk. The
// first match found is returned.
std::optional<Item> Manager::find_duplicate(const std::string& url) const {
    std::lock_guard guard(mu_);
    for (const auto& [id, item] : items_) {
        if (item.url != url || item.status == Status::error) {
            continue;
        }
        if (item.status == Status::completed) {
            std::error_code ec;
            if (!std::filesystem::exists(item.path, ec)) {
                continue;
            }
        }
        return item;
    }
    return std::nullopt;
}

Item Manager::add(const std::string& url, AddOptions options) {
    Item item;
    {
        // `add_lock_` serializes whole adds. Two adds of one URL cannot both pass the duplicate
        // test, and two adds of one name cannot both pick the same path, while `mu_` is held only
        // for the scans.
        std::lock_guard add_guard(add_lock_);
        // Video items are never tested for duplicates, and no item is when allow_duplicate is set.
        if (!options.allow_duplicate && options.kind == ItemKind::http) {
            if (auto found = find_duplicate(url)) {
                throw DuplicateError(found->id);
            }
        }
        // An absent or empty name becomes "download" before it is sanitized.
        const std::string name = sanitize_filename(
            options.filename && !options.filename->empty() ? *options.filename : "download");
        nlohmann::json extra =
            options.extra && options.extra->is_object() ? *options.extra : nlohmann::json::object();
        std::string category;
        if (options.kind == ItemKind::http) {
            category = std::string(category_for(name));
        } else {
            auto audio = extra.find("audio_only");
            // A video item goes to "audio" only when extra holds audio_only as the boolean true; a
            // string "true" gives "video".
            category = audio != extra.end() && audio->is_boolean() && audio->get<bool>() ? "audio"
                                                                                         : "video";
        }
        // A given non-empty folder overrides the folder of the category.
        const std::string folder = options.dest_dir && !options.dest_dir->empty()
                                       ? *options.dest_dir
                                       : target_dir(category);
        if (!options.headers.empty()) {
            extra["headers"] = options.headers;
        }
        int connections = options.connections.value_or(0);
        // Zero asks for the default: the "connections" setting, 8 when unset. It is clamped into
        // int range before the cast, so a stored 2^40 becomes INT32_MAX rather than a wrapped
        // value.
        if (connections == 0) {
            connections = static_cast<int>(std::clamp<std::int64_t>(
                setting_int(settings(), "connections", 8), INT32_MIN, INT32_MAX));
        }

        std::string path;
        std::int64_t order = 1;
        {
            std::lock_guard guard(mu_);
            for (const auto& [id, other] : items_) {
                // New items go after all existing ones: orders 1, 4 and 2 give 5, and an empty
                // list gives 1.
                order = std::max(order, other.queue_order + 1);
            }
            // Only HTTP items get a path now. Video items keep an empty path and their sanitized
            // name.
            if (options.kind == ItemKind::http) {
                path = unique_path(folder, name, taken_test_locked());
            }
        }

        item.kind = options.kind;
        item.url = url;
        // The shown file name follows the path unique_path chose, so it can differ from the
        // requested name when that was taken.
        item.filename = path.empty() ? name : std::filesystem::path(path).filename().string();
        item.dest_dir = folder;
        item.path = path;
        item.size = options.size;
        item.status =
            next_status(std::nullopt, options.start ? Trigger::add_started : Trigger::add_held)
                ->status;
        // Clamped to 1..32 whatever the caller or setting gave: 0 becomes 1 and 64 becomes 32.
        item.connections = std::clamp(connections, 1, 32);
        item.category = category;
        item.added_at = clock_->now();
        item.scheduled_at = options.scheduled_at;
        item.queue_order = order;
        item.sha256 = options.sha256;
        item.extra = std::move(extra);
        // Pending deletions go first, so the row id SQLite picks is free in the list too.
        rows_.write();
        // The database row id becomes the item id, and the item enters the list only after its row
        // exists.
        item.id = insert_download_row(*db_, *seal_, item);
        std::lock_guard guard(mu_);
        items_.emplace(item.id, item);
    }
    // Listeners are told after both locks are released.
    listeners_.emit(ListenerEvent::added, item);
    return item;
}

// Records in `stopping_` why the run was asked to stop, asks the engine thread to cancel it and
// returns true. Returns false and changes nothing when the item has no run.
bool Manager::stop_run_locked(std::int64_t id, StopReason reason) {
    auto task = tasks_.find(id);
    if (task == tasks_.end()) {
        return false;
    }
    stopping_[id] = reason;
    engine_->post_cancel(task->second);
    // A video worker only sees its flag: it stops at its next progress report.
    if (auto flag = cancel_flags_.find(id); flag != cancel_flags_.end()) {
        flag->second->set();
    }
    return true;
}

void Manager::pause(std::int64_t id) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        // A running item is only asked to stop here; this call does not change its status.
        if (stop_run_locked(id, StopReason::pause)) {
            return;
        }
        // An idle item changes only where the state table allows a pause; any other status is left
        // as it is.
        const auto to = next_status(it->second.status, Trigger::pause_idle);
        if (!to) {
            return;
        }
        changed = it->second;
        changed.status = to->status;
        rows_.queue_save(changed);
        it->second = changed;
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

void Manager::resume(std::int64_t id) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        // Running items are left alone, and so are statuses the table does not allow to resume.
        if (it == items_.end() || tasks_.count(id) > 0) {
            return;
        }
        const auto to = next_status(it->second.status, Trigger::resume);
        if (!to) {
            return;
        }
        changed = it->second;
        changed.status = to->status;
        // A resume clears the last error and the scheduled start time.
        changed.error.clear();
        changed.scheduled_at.reset();
        rows_.queue_save(changed);
        it->second = changed;
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

void Manager::cancel(std::int64_t id, bool delete_files) {
    // Cancelling never deletes a finished file, and it deletes partial data only when asked to.
    remove(id, false, delete_files);
}

void Manager::remove(std::int64_t id, bool delete_file, bool delete_partial) {
    remove(std::vector<std::int64_t>{id}, delete_file, delete_partial);
}

void Manager::remove(const std::vector<std::int64_t>& ids, bool delete_file, bool delete_partial) {
    std::vector<Item> removed;
    std::vector<std::string> files;     // finished files to delete
    std::vector<std::string> partials;  // destinations whose unfinished data goes
    {
        std::unique_lock guard(mu_);
        std::vector<std::pair<std::int64_t, std::uint64_t>> running;
        for (std::int64_t id : ids) {
            // All runs are asked to stop before the wait, so they can end together during the one
            // wait below.
            if (items_.count(id) > 0 && stop_run_locked(id, StopReason::cancel)) {
                running.emplace_back(id, tasks_[id]);
            }
        }
        // One wait for all of them, in 50 ms steps of the manager's clock; it releases `mu_`, so
        // the engine thread can end the runs.
        const auto ended = [&] {
            return std::none_of(running.begin(), running.end(), [&](const auto& run) {
                auto task = tasks_.find(run.first);
                // A run has ended when its id has no task, or has a task with another serial, that
                // is, a newer run.
                return task != tasks_.end() && task->second == run.second;
            });
        };
        // The deadline is on the manager's monotonic clock: now plus 2.0 seconds.
        const double deadline =
            clock_->monotonic() + std::chrono::duration<double>(kRemoveWait).count();
        while (!ended() && clock_->monotonic() < deadline) {
            // Wakes on a notification of `task_ended_` or after 50 ms, then tests again.
            task_ended_.wait_for(guard, kRemoveWaitStep);
        }
        // The test for a run and the removal happen in this one hold: no tick can start an
        // item in between. A run still going is left behind: it never finds its item again, and
        // its unfinished data, which it may still write, is deleted when it ends.
        std::set<std::int64_t> left_running;
        for (std::int64_t id : ids) {
            auto it = items_.find(id);
            if (it == items_.end()) {
                continue;
            }
            if (auto task = tasks_.find(id); task != tasks_.end()) {
                const RunKey run{id, task->second};
                stop_run_locked(id, StopReason::cancel);
                // The run's kind, path and wish for partial deletion are kept under its serial, so
                // end_discarded can delete its partial data when it ends.
                discarded_[run.serial] = {it->second.kind, it->second.path, delete_partial};
                unregister_run_locked(run);
                left_running.insert(id);
            }
            removed.push_back(std::move(it->second));
            items_.erase(it);
            // The row deletion is only queued here; it is written after the lock is released.
            rows_.queue_delete(id);
        }
        // Another download may hold the same path (a newer one whose file took the place of a
        // finished file deleted by hand): its files are left alone. Partial data belongs only to
        // unfinished downloads; a video's recorded file is deleted like any finished file.
        for (const Item& item : removed) {
            // Items whose runs were left behind are skipped; end_discarded deals with their files.
            if (item.path.empty() || left_running.contains(item.id)) {
                continue;
            }
            if (delete_file && item.status == Status::completed &&
                !path_held_locked(item.path, false)) {
                files.push_back(item.path);
            } else if (delete_partial && item.kind == ItemKind::http &&
                       item.status != Status::completed && !path_held_locked(item.path, true)) {
                partials.push_back(item.path);
            }
        }
    }
    // Files are deleted outside `mu_`, and errors in deleting finished files are ignored.
    for (const std::string& path : partials) {
        cleanup_partial(path);
    }
    for (const std::string& path : files) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    for (const Item& item : removed) {
        listeners_.emit(ListenerEvent::removed, item);
    }
    rows_.write();
}

// `delta` counts places, and -1 moves the item up one. The target is clamped, so -5 on the second
// item moves it to the top. Every item is renumbered 1..n and every row is queued, even rows whose
// place did not change.
void Manager::move_in_queue(std::int64_t id, int delta) {
    std::unique_lock guard(mu_);
    if (items_.count(id) == 0) {
        return;
    }
    std::vector<Item*> order;
    order.reserve(items_.size());
    for (auto& [key, item] : items_) {
        order.push_back(&item);
    }
    std::sort(order.begin(), order.end(),
              [](const Item* a, const Item* b) { return queue_before(*a, *b); });
    // The id is known to be in `items_`, so find_if always finds it.
    const auto old_place = static_cast<std::ptrdiff_t>(
        std::find_if(order.begin(), order.end(), [id](const Item* i) { return i->id == id; }) -
        order.begin());
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(order.size()) - 1;
    const std::ptrdiff_t new_place = std::clamp<std::ptrdiff_t>(old_place + delta, 0, last);
    Item* moving = order[static_cast<std::size_t>(old_place)];
    order.erase(order.begin() + old_place);
    order.insert(order.begin() + new_place, moving);
    std::int64_t number = 1;
    for (Item* item : order) {
        item->queue_order = number++;
        rows_.queue_save(*item);
    }
    guard.unlock();
    // No listener event is sent for a reorder; only the rows are written.
    rows_.write();
}

void Manager::set_limits(std::int64_t id, const LimitChange& change) {
    Item changed;
    std::shared_ptr<Job> job;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        Item& item = it->second;
        // A limit not given in `change` keeps its value, and connections are clamped to 1..32.
        if (change.connections) {
            item.connections = std::clamp(*change.connections, 1, 32);
        }
        if (change.speed_limit) {
            item.extra = with_speed_limit(*item.extra, *change.speed_limit);
        }
        rows_.queue_save(item);
        if (auto running = jobs_.find(id); running != jobs_.end()) {
            job = running->second;
        }
        changed = item;
    }
    // A job attached after the hold above reads the item's new values itself (attach_job).
    if (job) {
        // Applied outside `mu_`: the rate goes to the job directly, and the connection count goes
        // through the engine thread.
        job->set_rate_limit(speed_limit_of(changed));
        engine_->post_connections(job, eff_connections(changed));
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

void Manager::set_extra(std::int64_t id, const std::string& key, nlohmann::json value) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        nlohmann::json extra = *it->second.extra;
        // A null value deletes the key, and any other value replaces it. The extra object is
        // copied, changed and stored back.
        if (value.is_null()) {
            extra.erase(key);
        } else {
            extra[key] = std::move(value);
        }
        it->second.extra = std::move(extra);
        rows_.queue_save(it->second);
        changed = it->second;
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

void Manager::set_credentials(std::int64_t id, const std::string& user,
                              const std::string& password) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        it->second.extra = with_credentials(it->second.extra.get(), user, password);
        rows_.queue_save(it->second);
        changed = it->second;
    }
    listeners_.emit(ListenerEvent::changed, changed);
    rows_.write();
}

std::optional<Item> Manager::find(std::int64_t id) {
    std::lock_guard guard(mu_);
    // Live progress is copied in first, so the result shows the current byte counts.
    sync_live_locked();
    auto it = items_.find(id);
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void Manager::pause_all() {
    std::vector<std::int64_t> ids;
    {
        // The ids are collected under `mu_` and then paused one by one without it, since pause
        // takes `mu_` itself. An item removed in between is skipped by pause.
        std::lock_guard guard(mu_);
        for (const auto& [id, item] : items_) {
            if (item.status == Status::downloading || item.status == Status::queued) {
                ids.push_back(id);
            }
        }
    }
    for (std::int64_t id : ids) {
        pause(id);
    }
}

void Manager::resume_all() {
    std::vector<std::int64_t> ids;
    {
        std::lock_guard guard(mu_);
        for (const auto& [id, item] : items_) {
            // Errored items are resumed too, as well as paused ones.
            if (item.status == Status::paused || item.status == Status::error) {
                ids.push_back(id);
            }
        }
    }
    for (std::int64_t id : ids) {
        resume(id);
    }
}

std::vector<Item> Manager::snapshot() {
    std::vector<Item> out;
    std::lock_guard guard(mu_);
    sync_live_locked();
    std::vector<const Item*> order;
    order.reserve(items_.size());
    for (const auto& [id, item] : items_) {
        order.push_back(&item);
    }
    // Items come out in queue order, with the id breaking ties.
    std::sort(order.begin(), order.end(),
              [](const Item* a, const Item* b) { return queue_before(*a, *b); });
    out.reserve(order.size());
    for (const Item* item : order) {
        out.push_back(*item);
    }
    return out;
}

std::vector<Item> Manager::running() {
    std::vector<Item> out;
    std::lock_guard guard(mu_);
    sync_live_locked();
    for (const auto& [id, item] : items_) {
        if (item.status == Status::downloading) {
            out.push_back(item);
        }
    }
    return out;
}

std::optional<std::vector<PieceView>> Manager::pieces(std::int64_t id) {
    // Returns the pieces held now. With a started engine, a fresh copy is also requested for later
    // calls.
    std::optional<std::vector<PieceView>> copy = pieces_.find(id);
    if (engine_ && engine_->started()) {
        engine_->post_piece_copy(id);
    }
    return copy;
}

// ---- settings and limits ----

void Manager::set_setting(const std::string& key, nlohmann::json value) {
    set_settings({{key, std::move(value)}});
}

void Manager::set_settings(const Settings& values) {
    settings_.set(values);
}

Settings Manager::settings() const {
    return settings_.all();
}

nlohmann::json Manager::setting(const std::string& key) const {
    return settings_.value(key);
}

std::int64_t Manager::limiter_rate() const {
    // The shared limiter's current rate, which is not read from the settings map.
    return settings_.limiter()->rate();
}

int Manager::eff_max_concurrent() const {
    return settings_.max_concurrent();
}

int Manager::eff_connections(const Item& item) const {
    // The item's own count, adjusted by the settings through run_connections (the resource-saver
    // mode among them).
    return settings_.run_connections(item.connections);
}

// ---- live values and traffic ----

void Manager::sync_live_locked() {
    // Copies each job's progress into its item. Jobs whose item was removed are skipped.
    for (const auto& [id, job] : jobs_) {
        auto it = items_.find(id);
        if (it == items_.end()) {
            continue;
        }
        Item& item = it->second;
        item.downloaded = job->downloaded();
        item.speed = job->speed();
        item.eta = job->eta();
        item.active_conn = job->active_connections();
        const auto size = job->size();
        // A size the job learnt is taken only when the item had none or had 0, so a known size is
        // never overwritten.
        if (size && (!item.size || *item.size == 0)) {
            item.size = size;
        }
    }
}

void Manager::count_bytes(std::int64_t n) {
    traffic_.count(n);
}

void Manager::flush_traffic() {
    traffic_.flush();
}

// ---- statistics and history ----

Stats Manager::stats(FreeSpace free_space) {
    Stats out;
    {
        std::lock_guard guard(mu_);
        sync_live_locked();
        for (const auto& [id, item] : items_) {
            count_item(item, out);
        }
    }
    // True while rows or traffic are still waiting to be written.
    out.unsaved = rows_.unsaved() || traffic_.unsaved();
    traffic_.fill(out);
    if (free_space == FreeSpace::measure) {
        // Free space is measured only when the caller asks for it, on the folder of the
        // "default_dir" setting.
        out.free_space = free_space_for(setting_text(settings(), "default_dir"));
    }
    return out;
}

std::int64_t Manager::export_history(const std::filesystem::path& path, const std::string& format) {
    std::vector<Item> rows;
    {
        // Items are copied under `mu_` and written without it. Live progress is not synced first,
        // so the rows show progress as of the last sync.
        std::lock_guard guard(mu_);
        rows.reserve(items_.size());
        for (const auto& [id, item] : items_) {
            rows.push_back(item);
        }
    }
    return write_history(path, rows, format, *clock_);
}

// ---- engine ----

void Manager::start() {
    // The engine thread object is created once and reused by later starts.
    if (!engine_) {
        engine_ = std::make_unique<EngineThread>(static_cast<EngineThreadHost&>(*this));
    }
    engine_->start(kStartWait);
}

void Manager::stop() {
    if (!engine_ || !engine_->started()) {
        return;
    }
    // The engine is shut down before persist_all, so the saved rows hold the state after the runs
    // stopped.
    engine_->shutdown(kShutdownWait);
    try {
        persist_all();
    } catch (...) {
        manager_log_error("saving at shutdown failed", std::current_exception());
    }
    if (!engine_->join(kJoinWait)) {
        // The thread is still running engine code: leave its state alive with it.
        static_cast<void>(engine_.release());
    }
}

FileInfo Manager::probe(const std::string& url, const std::map<std::string, std::string>& headers,
                        const SignIn& sign_in) {
    // Probing needs the started engine thread, and it waits up to 45 s for the answer.
    if (!engine_ || !engine_->started()) {
        throw std::logic_error("probe before the engine was started");
    }
    Headers list(headers.begin(), headers.end());
    SignIn who = sign_in;
    // The use_netrc setting always replaces the caller's value.
    who.netrc = setting_bool(settings(), "use_netrc");
    return engine_->probe(url, std::move(list), std::move(who), kProbeWait);
}

}  // namespace orvex
