#include "core/manager/queue_end.hpp"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace {

struct Named {
    FinishAction action;
    std::string_view key;
};
constexpr Named kNames[] = {
    {FinishAction::nothing, "nothing"},
    {FinishAction::quit, "quit"},
    {FinishAction::suspend, "suspend"},
    {FinishAction::power_off, "power_off"},
};

}  // namespace

FinishAction finish_action(const nlohmann::json& value) {
    if (value.is_string()) {
        for (const Named& named : kNames) {
            if (value.get_ref<const std::string&>() == named.key) {
                return named.action;
            }
        }
    }
    return FinishAction::nothing;
}

std::string_view finish_action_key(FinishAction action) {
    for (const Named& named : kNames) {
        if (named.action == action) {
            return named.key;
        }
    }
    return "nothing";
}

QueueEnd::QueueEnd(std::shared_ptr<const Clock> clock, std::chrono::seconds countdown)
    : clock_(std::move(clock)), countdown_(countdown) {}

QueueEnd::Step QueueEnd::update(std::int64_t running, std::int64_t waiting, FinishAction action) {
    if (running > 0) {
        ran_ = true;
    }
    if (ends_at_) {
        if (running > 0 || waiting > 0 || action == FinishAction::nothing) {
            // The queue runs again, or the user chose to do nothing: the countdown is void, and
            // a queue that runs will run dry again.
            ends_at_.reset();
            return Step::stopped;
        }
        if (action != pending_) {
            // Another action chosen meanwhile: its own full countdown.
            pending_ = action;
            ends_at_ = clock_->monotonic() + static_cast<double>(countdown_.count());
            return Step::countdown;
        }
        if (clock_->monotonic() >= *ends_at_) {
            ends_at_.reset();
            return Step::act;
        }
        return Step::none;
    }
    if (running > 0 || waiting > 0 || !ran_) {
        return Step::none;
    }
    ran_ = false;
    if (action == FinishAction::nothing) {
        return Step::none;
    }
    pending_ = action;
    ends_at_ = clock_->monotonic() + static_cast<double>(countdown_.count());
    return Step::countdown;
}

void QueueEnd::cancel() {
    ends_at_.reset();
    ran_ = false;
}

std::optional<std::chrono::seconds> QueueEnd::left() const {
    if (!ends_at_) {
        return std::nullopt;
    }
    const double seconds = std::max(0.0, std::ceil(*ends_at_ - clock_->monotonic()));
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace orvex
