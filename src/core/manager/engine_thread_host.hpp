#pragma once
// What the engine thread sees of the list it runs: what a run reads (settings, clock, limiter,
// its item) and what it reports (start, live values, bytes, end). The manager implements it; the
// engine never touches the list's state or its locks itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/settings.hpp"
#include "core/manager/calendar_clock.hpp"
#include "core/manager/item.hpp"
#include "core/manager/scheduler.hpp"
#include "core/manager/status.hpp"

namespace orvex {

class CancelFlag;
class Job;
class RateLimiter;

// One run of an item: the serial tells it from earlier and later runs of the same id.
struct RunKey {
    std::int64_t id = 0;
    std::uint64_t serial = 0;
};

// How a run ended, as the engine saw it.
struct RunOutcome {
    std::optional<Trigger> trigger;     // absent: by the stop reason recorded for the run
    std::string error;                  // "code:detail" or empty
    std::function<void(Item&)> update;  // applied to the item first, when set
};

// The queued items a tick may start, and how many runs count against the cap.
struct StartCandidates {
    int running = 0;
    std::vector<QueueEntry> queued;  // empty when `running` has reached the cap
};

// Which runs a stop for rescheduling takes.
enum class Reschedule {
    unless_stopping,  // only runs with no stop reason yet (a pause asked for stays a pause)
    all,              // every run, whatever reason it had
};

// Each call is safe from any thread, takes the list's lock at most once and returns without it:
// a run's start and its end are each one change of the list.
class EngineThreadHost {
  public:
    // What a run reads.
    virtual const Clock& clock() const = 0;
    virtual Settings current_settings() const = 0;
    virtual std::shared_ptr<RateLimiter> shared_limiter() const = 0;
    // A copy of the run's item; absent once the run has ended or was discarded.
    virtual std::optional<Item> run_item(RunKey run) const = 0;

    // The scheduler.
    virtual StartCandidates start_candidates(int cap) const = 0;
    // Gives the runs `which` takes the stop reason "reschedule" and returns them, to be cancelled.
    virtual std::vector<RunKey> reschedule_runs(Reschedule which) = 0;
    // Copies the jobs' live values into their items.
    virtual void refresh_live_values() = 0;
    // Saves the running items' progress and the counted bytes; failures are logged.
    virtual void save_progress() = 0;
    virtual void tick_done() = 0;

    // A run's life. `begin_run` makes the queued item "downloading" under `run`'s serial and
    // tells the listeners; false when the item cannot start (gone, running, not queued).
    virtual bool begin_run(RunKey run) = 0;
    virtual void attach_job(RunKey run, std::shared_ptr<Job> job) = 0;
    virtual void attach_cancel_flag(RunKey run, std::shared_ptr<CancelFlag> flag) = 0;
    // A video worker's progress: the item's live values, while `run` is its run.
    virtual void report_progress(RunKey run, std::int64_t done, std::optional<std::int64_t> total,
                                 double speed) = 0;
    virtual void count_bytes(std::int64_t n) = 0;
    // Sets the final status by `outcome`, saves and tells the listeners; nothing when the run
    // was discarded.
    virtual void finish_run(RunKey run, RunOutcome outcome) = 0;
    // The run's task has returned: unregisters it if `finish_run` did not, and deletes a
    // discarded run's unfinished data.
    virtual void run_ended(RunKey run) = 0;
    // Copies the pieces of item `id`'s job, if it runs one, for the window.
    virtual void copy_pieces(std::int64_t id) = 0;

  protected:
    EngineThreadHost() = default;
    ~EngineThreadHost() = default;
    EngineThreadHost(const EngineThreadHost&) = default;
    EngineThreadHost& operator=(const EngineThreadHost&) = default;
};

}  // namespace orvex
