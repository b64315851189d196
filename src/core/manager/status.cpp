/*
 * Holds the status transition table as constexpr data and answers lookups against it. Each rule
 * names a trigger, whether it applies to a new item, a bitmask of source statuses and a
 * destination. `next_status` scans the rules in order and returns the first whose trigger matches
 * and whose source fits. Status names are indexed by the enum's value.
 */
#include "core/manager/status.hpp"

#include <array>

namespace orvex {
namespace {

constexpr std::uint8_t bit(Status s) {
    // Status values 0..4 map to bits 1..16, which fit the uint8_t mask; e.g. paused (2) gives 4.
    return static_cast<std::uint8_t>(1u << static_cast<int>(s));
}

constexpr std::uint8_t kAnyStatus = bit(Status::queued) | bit(Status::downloading) |
                                    bit(Status::paused) | bit(Status::completed) |
                                    bit(Status::error);

constexpr Destination to(Status s) {
    return {false, s};
}

// Each trigger has one rule here; a trigger with no bit for the current status, such as
// `tick_start` from paused, yields no destination.
constexpr std::array<TransitionRule, 17> kTransitions{{
    {Trigger::add_started, true, 0, to(Status::queued)},
    {Trigger::add_held, true, 0, to(Status::paused)},
    {Trigger::load_resume, false, bit(Status::downloading), to(Status::queued)},
    {Trigger::load_hold, false, bit(Status::downloading), to(Status::paused)},
    {Trigger::tick_start, false, bit(Status::queued), to(Status::downloading)},
    {Trigger::pause_idle, false, bit(Status::queued) | bit(Status::error), to(Status::paused)},
    {Trigger::resume, false, bit(Status::paused) | bit(Status::error), to(Status::queued)},
    {Trigger::update_url, false, kAnyStatus, to(Status::queued)},
    {Trigger::run_returned, false, bit(Status::downloading), to(Status::completed)},
    {Trigger::stop_pause, false, bit(Status::downloading), to(Status::paused)},
    {Trigger::stop_reschedule, false, bit(Status::downloading), to(Status::queued)},
    {Trigger::stop_cancel, false, bit(Status::downloading), to(Status::paused)},
    {Trigger::run_cancelled, false, bit(Status::downloading), to(Status::paused)},
    {Trigger::run_no_space, false, bit(Status::downloading), to(Status::paused)},
    {Trigger::run_failed, false, bit(Status::downloading), to(Status::error)},
    {Trigger::run_crashed, false, bit(Status::downloading), to(Status::error)},
    {Trigger::remove, false, kAnyStatus, Destination{true, Status::queued}},
}};

// Ordered as the enum, so indexing by the status value gives its name.
constexpr std::array<std::string_view, 5> kStatusNames{"queued", "downloading", "paused",
                                                       "completed", "error"};

}  // namespace

std::string_view status_name(Status s) {
    return kStatusNames[static_cast<std::size_t>(s)];
}

std::optional<Status> parse_status(std::string_view text) {
    for (Status s : kAllStatuses) {
        if (status_name(s) == text) {
            return s;
        }
    }
    return std::nullopt;
}

std::span<const TransitionRule> transition_table() {
    return kTransitions;
}

std::optional<Destination> next_status(std::optional<Status> from, Trigger trigger) {
    for (const TransitionRule& rule : kTransitions) {
        if (rule.trigger != trigger) {
            continue;
        }
        // For a new item only `from_new` counts, so `add_started` applies and `tick_start` does
        // not.
        const bool applies = from ? (rule.from_mask & bit(*from)) != 0 : rule.from_new;
        if (applies) {
            return rule.to;
        }
    }
    return std::nullopt;
}

}  // namespace orvex
