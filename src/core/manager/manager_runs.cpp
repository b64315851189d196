// The manager's side of the engine: what a run reads of the list and how its start, progress and
// end change it. Each call takes `mu_` at most once, so the engine sees no half-made change.
#include <algorithm>

#include "core/db/database.hpp"
#include "core/engine/job.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/manager/manager.hpp"
#include "core/manager/manager_log.hpp"
#include "core/utils/companion_files.hpp"
#include "core/video/download.hpp"

namespace orvex {

// ---- what a run reads ----

const Clock& Manager::clock() const {
    return *clock_;
}

Settings Manager::current_settings() const {
    return settings();
}

std::shared_ptr<RateLimiter> Manager::shared_limiter() const {
    return settings_.limiter();
}

std::optional<Item> Manager::run_item(RunKey run) const {
    std::lock_guard guard(mu_);
    auto it = items_.find(run.id);
    if (it == items_.end() || !owns_run_locked(run)) {
        return std::nullopt;
    }
    return it->second;
}

// ---- the scheduler ----

StartCandidates Manager::start_candidates(int cap) const {
    StartCandidates out;
    std::lock_guard guard(mu_);
    // Runs being stopped count until they end, discarded ones included.
    out.running = static_cast<int>(tasks_.size() + discarded_.size());
    if (out.running >= cap) {
        return out;
    }
    out.queued.reserve(items_.size());
    for (const auto& [id, item] : items_) {
        if (item.status == Status::queued) {
            out.queued.push_back(
                {id, item.queue_order, item.status, tasks_.count(id) > 0, item.scheduled_at});
        }
    }
    return out;
}

std::vector<RunKey> Manager::reschedule_runs(Reschedule which) {
    std::vector<RunKey> out;
    std::lock_guard guard(mu_);
    for (const auto& [id, serial] : tasks_) {
        if (which == Reschedule::all) {
            stopping_[id] = StopReason::reschedule;
        } else if (!stopping_.emplace(id, StopReason::reschedule).second) {
            continue;
        }
        out.push_back({id, serial});
    }
    return out;
}

void Manager::refresh_live_values() {
    std::lock_guard guard(mu_);
    sync_live_locked();
}

void Manager::save_progress() {
    {
        std::lock_guard guard(mu_);
        for (const auto& [id, item] : items_) {
            if (item.status == Status::downloading) {
                rows_.queue_save(item);
            }
        }
    }
    rows_.write_or_log("saving the running downloads failed");
    try {
        flush_traffic();
    } catch (...) {
        // The bytes stay pending for the next flush.
        manager_log_error("saving the traffic failed", std::current_exception());
    }
}

void Manager::tick_done() {
    ++ticks_;
}

// ---- a run's life ----

bool Manager::begin_run(RunKey run) {
    Item copy;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(run.id);
        if (it == items_.end() || tasks_.count(run.id) > 0) {
            return false;
        }
        const auto to = next_status(it->second.status, Trigger::tick_start);
        if (!to) {
            return false;
        }
        copy = it->second;
        copy.status = to->status;
        copy.error.clear();
        rows_.queue_save(copy);
        it->second = copy;
        tasks_[run.id] = run.serial;
        stopping_.erase(run.id);
    }
    rows_.write_or_log("saving a started run failed");
    listeners_.emit(ListenerEvent::changed, copy);
    return true;
}

void Manager::attach_job(RunKey run, std::shared_ptr<Job> job) {
    std::lock_guard guard(mu_);
    if (owns_run_locked(run)) {
        // The limits as they are now: a change made since the run copied its item holds too.
        if (auto item = items_.find(run.id); item != items_.end()) {
            job->set_rate_limit(speed_limit_of(item->second));
            job->set_connections(eff_connections(item->second));
        }
        jobs_[run.id] = std::move(job);
    }
}

void Manager::attach_cancel_flag(RunKey run, std::shared_ptr<CancelFlag> flag) {
    std::lock_guard guard(mu_);
    if (owns_run_locked(run)) {
        cancel_flags_[run.id] = std::move(flag);
    }
}

void Manager::report_progress(RunKey run, std::int64_t done, std::optional<std::int64_t> total,
                              double speed) {
    std::lock_guard guard(mu_);
    auto it = items_.find(run.id);
    if (!owns_run_locked(run) || it == items_.end()) {
        return;
    }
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

void Manager::finish_run(RunKey run, RunOutcome outcome) {
    Item copy;
    Trigger trigger = Trigger::run_cancelled;
    {
        std::lock_guard guard(mu_);
        if (!owns_run_locked(run)) {
            // Discarded by `remove`: the item is gone and its id may be another's now.
            return;
        }
        // A stop reason is taken in the same hold that ends the run: a pause or removal asked
        // for up to this moment decides the outcome; any later one finds no task.
        trigger = outcome.trigger ? *outcome.trigger : take_stop_reason_locked(run.id);
        auto it = items_.find(run.id);
        if (it == items_.end()) {
            unregister_run_locked(run);
            task_ended_.notify_all();
            return;
        }
        Item& item = it->second;
        if (outcome.update) {
            outcome.update(item);
        }
        const auto to = next_status(item.status, trigger);
        if (to) {
            item.status = to->status;
        }
        if (trigger == Trigger::stop_cancel) {
            // `remove` deletes the item next: no save, no event.
            unregister_run_locked(run);
            task_ended_.notify_all();
            return;
        }
        item.error = std::move(outcome.error);
        item.speed = 0.0;
        item.eta.reset();
        item.active_conn = 0;
        if (trigger == Trigger::run_returned) {
            item.completed_at = clock_->now();
        }
        rows_.queue_save(item);
        unregister_run_locked(run);
        copy = item;
    }
    task_ended_.notify_all();
    // The run has ended whatever the database says; a row that fails stays queued for the next
    // save.
    rows_.write_or_log("saving a finished run failed");
    const ListenerEvent event = trigger == Trigger::run_returned ? ListenerEvent::completed
                                : trigger == Trigger::run_failed || trigger == Trigger::run_crashed
                                    ? ListenerEvent::error
                                    : ListenerEvent::changed;
    listeners_.emit(event, copy);
}

void Manager::run_ended(RunKey run) {
    {
        std::lock_guard guard(mu_);
        unregister_run_locked(run);
    }
    task_ended_.notify_all();
    // A run that `remove` left behind has written its last metadata by now: delete its data.
    end_discarded(run.serial);
}

namespace {

// The pieces that a download's resume metadata records, as its next run would take them up:
// none when the file is missing or would not be trusted.
std::vector<PieceView> stored_pieces(const Item& item) {
    const std::optional<ResumeState> state = read_meta_file(
        item.path + std::string(META_EXT), item.url, item.path + std::string(PART_EXT));
    return state ? piece_views(state->chunks, {}) : std::vector<PieceView>{};
}

}  // namespace

void Manager::copy_pieces(std::int64_t id) {
    std::shared_ptr<Job> job;
    std::optional<Item> waiting;  // an unfinished download without a run
    {
        std::lock_guard guard(mu_);
        if (const auto it = jobs_.find(id); it != jobs_.end()) {
            job = it->second;
        } else if (const auto item = items_.find(id);
                   item != items_.end() && item->second.kind == ItemKind::http &&
                   item->second.status != Status::completed && !item->second.path.empty()) {
            waiting = item->second;
        }
    }
    std::vector<PieceView> now;
    if (job) {
        now = job->piece_views();
    } else if (waiting) {
        now = stored_pieces(*waiting);
    }
    pieces_.store(id, std::move(now), clock_->monotonic());
}

// ---- run bookkeeping ----

bool Manager::owns_run_locked(RunKey run) const {
    auto task = tasks_.find(run.id);
    return task != tasks_.end() && task->second == run.serial;
}

void Manager::unregister_run_locked(RunKey run) {
    if (!owns_run_locked(run)) {
        return;
    }
    tasks_.erase(run.id);
    jobs_.erase(run.id);
    cancel_flags_.erase(run.id);
    stopping_.erase(run.id);
}

Trigger Manager::take_stop_reason_locked(std::int64_t id) {
    auto reason = stopping_.find(id);
    if (reason == stopping_.end()) {
        return Trigger::run_cancelled;
    }
    const StopReason r = reason->second;
    stopping_.erase(reason);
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

}  // namespace orvex
