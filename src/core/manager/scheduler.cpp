/*
 * Decides, without acting, whether the daily schedule window is open at a local time, and which
 * queued entries a tick starts given how many already run and the cap.
 */
#include "core/manager/scheduler.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/manager/limits.hpp"
#include "core/manager/schedule_window.hpp"

namespace orvex {
namespace {

// A bound of the window as stored; one that is not text fails the tick like a malformed one
// instead of quietly becoming the default.
std::string window_bound(const Settings& settings, const std::string& key, const char* fallback) {
    auto it = settings.find(key);
    if (it == settings.end()) {
        return fallback;
    }
    if (!it->second.is_string()) {
        throw std::invalid_argument("invalid time of day in " + key + ": " + it->second.dump());
    }
    return it->second.get<std::string>();
}

}  // namespace

bool schedule_open(const Settings& settings, const std::tm& local) {
    if (!setting_bool(settings, "schedule_enabled")) {
        return true;
    }
    // Absent bounds default to 01:00..07:00; the minute comes from the hour and minute fields,
    // e.g. 13:45 gives 825.
    return in_window(local.tm_hour * 60 + local.tm_min,
                     window_bound(settings, "schedule_start", "01:00"),
                     window_bound(settings, "schedule_stop", "07:00"));
}

std::vector<std::int64_t> pick_starts(std::vector<QueueEntry> entries, int running, int cap,
                                      double now) {
    std::vector<std::int64_t> out;
    if (running >= cap) {
        return out;
    }
    // Sorting the by-value copy leaves the caller's vector alone; id breaks ties, so equal queue
    // orders start in a fixed order.
    std::sort(entries.begin(), entries.end(), [](const QueueEntry& a, const QueueEntry& b) {
        return a.queue_order != b.queue_order ? a.queue_order < b.queue_order : a.id < b.id;
    });
    for (const QueueEntry& e : entries) {
        if (running >= cap) {
            break;
        }
        // Skipped entries do not count toward the cap, so an item with a later start time or an
        // existing task lets the next in order start.
        if (e.status != Status::queued || e.has_task || (e.scheduled_at && *e.scheduled_at > now)) {
            continue;
        }
        out.push_back(e.id);
        ++running;
    }
    return out;
}

}  // namespace orvex
