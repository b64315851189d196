#pragma once
// What happens when all downloads finish: the user's choice ("when_all_done") and the watch that
// tells when the queue has run dry, with the countdown before the action.
//
// The queue has run dry when it ran something since the last time it ran dry (or since the
// program started) and now has nothing running and nothing waiting: no download "downloading",
// none "queued", whether due now or waiting for its start time or the daily window. Failed and
// paused downloads do not hold the queue: a failure ends a download as completion does, and a
// pause is the user's own. A download that starts or is queued during the countdown stops it; the
// queue then has to run dry again. Choosing another action during the countdown starts its own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/manager/calendar_clock.hpp"

namespace orvex {

enum class FinishAction { nothing, quit, suspend, power_off };

// The setting "when_all_done": "nothing", "quit", "suspend" or "power_off"; any other value is
// nothing.
FinishAction finish_action(const nlohmann::json& value);
std::string_view finish_action_key(FinishAction action);

class QueueEnd {
  public:
    static constexpr std::chrono::seconds kCountdown{60};

    explicit QueueEnd(std::shared_ptr<const Clock> clock,
                      std::chrono::seconds countdown = kCountdown);

    enum class Step {
        none,       // nothing to do
        countdown,  // the queue ran dry: a countdown began, of left() seconds
        stopped,    // the countdown under way ended without acting (the queue runs again)
        act,        // the countdown ran out: carry out the action now
    };

    // A look at the queue: the downloads running and waiting now, and the action chosen now.
    Step update(std::int64_t running, std::int64_t waiting, FinishAction action);
    // A download completed or failed: the queue ran something, even one that began and ended
    // between two looks.
    void download_ended() { ran_ = true; }
    // The user's Cancel: no action until the queue has run and run dry again.
    void cancel();
    // Whole seconds left of the countdown under way, rounded up; absent when none runs.
    std::optional<std::chrono::seconds> left() const;
    // The action of the countdown under way.
    FinishAction pending() const { return pending_; }

  private:
    std::shared_ptr<const Clock> clock_;
    std::chrono::seconds countdown_;
    bool ran_ = false;
    std::optional<double> ends_at_;  // the clock's monotonic seconds
    FinishAction pending_ = FinishAction::nothing;
};

}  // namespace orvex
