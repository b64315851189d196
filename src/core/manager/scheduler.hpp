#pragma once
// The scheduler's decisions, apart from the loop that acts on them: whether the daily window is
// open, and which queued items a tick starts.
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "core/db/settings.hpp"
#include "core/manager/status.hpp"

namespace orvex {

// Whether downloads may run at local time `local`: always when "schedule_enabled" is off,
// else inside the window "schedule_start".."schedule_stop". Throws std::invalid_argument for
// bounds that are not "H:M".
bool schedule_open(const Settings& settings, const std::tm& local);

struct QueueEntry {
    std::int64_t id = 0;
    std::int64_t queue_order = 0;
    Status status = Status::queued;
    bool has_task = false;
    std::optional<double> scheduled_at;
};

// The ids to start now, in start order: "queued" items without a task whose start time has
// come, by ascending queue order (ties by id), while `running` plus the started stays below `cap`.
// An item whose start time lies ahead is passed over; items behind it may start.
std::vector<std::int64_t> pick_starts(std::vector<QueueEntry> entries, int running, int cap,
                                      double now);

}  // namespace orvex
