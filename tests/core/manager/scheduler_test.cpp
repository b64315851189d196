/*
 * Tests pin down how a daily time window is parsed and checked, how queued entries are chosen for
 * starting, and how settings turn into speed and concurrency limits. in_window takes a minute of
 * the day plus "H:M" start and stop text. schedule_open reads the enabled flag and the bounds from
 * Settings and checks them against a std::tm. pick_starts filters and orders QueueEntry values
 * against a running count, a cap and the current time. The limit helpers read the same Settings
 * object, and eco_mode overrides the other keys.
 */
#include "core/manager/scheduler.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/manager/limits.hpp"
#include "core/manager/schedule_window.hpp"

namespace orvex {
namespace {

// Converts hour and minute to minutes since midnight, so at(23, 30) is 1410, the unit in_window
// expects.
int at(int h, int m) {
    return h * 60 + m;
}

TEST(ScheduleWindow, BoundsIncludeStartAndExcludeStop) {
    struct Case {
        const char* start;
        const char* stop;
        int minute;
        bool open;
    };
    // Each stop minute is closed. 22:00-02:00 wraps past midnight, and equal bounds count as open
    // all day. "0:90" gives start 0*60+90 = 90, so minute 90 (01:30) is open.
    const Case cases[] = {
        {"01:00", "07:00", at(0, 59), false}, {"01:00", "07:00", at(1, 0), true},
        {"01:00", "07:00", at(6, 59), true},  {"01:00", "07:00", at(7, 0), false},
        {"22:00", "02:00", at(23, 30), true}, {"22:00", "02:00", at(1, 59), true},
        {"22:00", "02:00", at(2, 0), false},  {"22:00", "02:00", at(12, 0), false},
        {"22:00", "02:00", at(22, 0), true},  {"22:00", "02:00", at(21, 59), false},
        {"03:00", "03:00", at(3, 0), true},   {"03:00", "03:00", at(12, 0), true},
        {"03:00", "03:00", at(2, 59), true},  {"1:5", "2:0", at(1, 5), true},
        {"1:5", "2:0", at(1, 4), false},      {"0:90", "3:00", at(1, 30), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_window(c.minute, c.start, c.stop), c.open)
            << c.start << "-" << c.stop << " at minute " << c.minute;
    }
}

TEST(ScheduleWindow, BoundsThatAreNotTwoIntegersFail) {
    // in_window must reject any bound that is not exactly two integers joined by one colon,
    // whether that bound is the start or the stop.
    for (const char* bad : {"0100", "01:00:00", "aa:00", "01:", ":30", "", "1.5:00"}) {
        EXPECT_THROW(in_window(0, bad, "07:00"), std::invalid_argument) << bad;
        EXPECT_THROW(in_window(0, "01:00", bad), std::invalid_argument) << bad;
    }
}

TEST(ScheduleWindow, DisabledScheduleIsAlwaysOpenAndIgnoresBadBounds) {
    // Bounds "x" and "y" only throw once the schedule is enabled, so they are not parsed while it
    // is off.
    Settings s{{"schedule_enabled", false}, {"schedule_start", "x"}, {"schedule_stop", "y"}};
    std::tm t{};
    t.tm_hour = 12;
    EXPECT_TRUE(schedule_open(s, t));
    s["schedule_enabled"] = true;
    EXPECT_THROW(schedule_open(s, t), std::invalid_argument);
    s["schedule_start"] = "01:00";
    s["schedule_stop"] = "07:00";
    // At 12:00 the time is outside 01:00-07:00.
    EXPECT_FALSE(schedule_open(s, t));
    t.tm_hour = 6;
    t.tm_min = 59;
    t.tm_sec = 59;
    // At 06:59:59 the time is still open, because the check goes by minute 419, which is below the
    // stop at 420.
    EXPECT_TRUE(schedule_open(s, t));
}

TEST(ScheduleWindow, BoundsThatAreNotTextFailInsteadOfFallingBackToTheDefaults) {
    std::tm t{};
    t.tm_hour = 3;  // inside the default window 01:00-07:00
    // Non-string bounds must throw rather than quietly use the default 01:00-07:00 window, which
    // would have been open at 03:00.
    for (const nlohmann::json& bad : {nlohmann::json(100), nlohmann::json(nullptr),
                                      nlohmann::json::array({1, 0}), nlohmann::json(true)}) {
        Settings s{{"schedule_enabled", true}, {"schedule_start", bad}, {"schedule_stop", "07:00"}};
        EXPECT_THROW(schedule_open(s, t), std::invalid_argument) << bad.dump();
        s["schedule_start"] = "01:00";
        s["schedule_stop"] = bad;
        EXPECT_THROW(schedule_open(s, t), std::invalid_argument) << bad.dump();
    }
}

// Leaves status, has_task and scheduled_at at their defaults, which the tests expect pick_starts
// to accept.
QueueEntry queued(std::int64_t id, std::int64_t order) {
    QueueEntry e;
    e.id = id;
    e.queue_order = order;
    return e;
}

TEST(PickStarts, StartsByQueueOrderUpToTheCap) {
    std::vector<QueueEntry> entries;
    for (int i = 1; i <= 5; ++i) {
        entries.push_back(queued(i, 10 - i));  // id 5 is first in the queue
    }
    // The arguments are running count, cap and now. With 2 running and a cap of 3, only one slot
    // is free, so only id 5 starts.
    EXPECT_EQ(pick_starts(entries, 0, 3, 0.0), (std::vector<std::int64_t>{5, 4, 3}));
    EXPECT_EQ(pick_starts(entries, 2, 3, 0.0), (std::vector<std::int64_t>{5}));
    EXPECT_TRUE(pick_starts(entries, 3, 3, 0.0).empty());
    // A cap lowered below the running count starts nothing and stops nothing.
    EXPECT_TRUE(pick_starts(entries, 3, 1, 0.0).empty());
}

TEST(PickStarts, TiesByIdAndOnlyQueuedItemsWithoutTask) {
    std::vector<QueueEntry> entries = {queued(7, 1), queued(3, 1), queued(4, 2), queued(9, 3),
                                       queued(10, 4)};
    entries[2].status = Status::paused;
    entries[3].has_task = true;
    // Ids 7 and 3 tie on order 1, and the lower id goes first. Id 4 is paused and id 9 already has
    // a task, which leaves 3, 7 and 10.
    EXPECT_EQ(pick_starts(entries, 0, 10, 0.0), (std::vector<std::int64_t>{3, 7, 10}));
    for (Status s : {Status::downloading, Status::completed, Status::error}) {
        std::vector<QueueEntry> one = {queued(1, 1)};
        one[0].status = s;
        EXPECT_TRUE(pick_starts(one, 0, 3, 0.0).empty());
    }
}

TEST(PickStarts, LaterStartTimesArePassedOver) {
    std::vector<QueueEntry> entries = {queued(1, 1), queued(2, 2), queued(3, 3)};
    // This start time is one hour ahead, so the entry is skipped until now reaches it.
    entries[0].scheduled_at = 1000.0 + 3600.0;
    entries[1].scheduled_at = 1000.0;  // exactly now: due
    EXPECT_EQ(pick_starts(entries, 0, 3, 1000.0), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(pick_starts(entries, 0, 3, 1000.0 + 3600.0), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Limits, ResourceSaverModeCapsEverything) {
    Settings s{{"speed_limit_kbps", 0}, {"eco_mode", false}, {"max_concurrent", 3}};
    EXPECT_EQ(limiter_rate(s), 0);
    EXPECT_EQ(max_concurrent(s), 3);
    EXPECT_EQ(run_connections(s, 8), 8);
    s["eco_mode"] = true;
    EXPECT_EQ(limiter_rate(s), 2048 * 1024);
    EXPECT_EQ(max_concurrent(s), 1);
    // Eco mode caps connections at 2 but never raises a smaller request.
    EXPECT_EQ(run_connections(s, 8), 2);
    EXPECT_EQ(run_connections(s, 1), 1);
    s["speed_limit_kbps"] = 5000;
    // Under eco mode the lower of 2048 KiB/s and the configured limit wins.
    EXPECT_EQ(limiter_rate(s), 2048 * 1024);
    s["speed_limit_kbps"] = 1000;
    EXPECT_EQ(limiter_rate(s), 1000 * 1024);
    s["eco_mode"] = false;
    s["speed_limit_kbps"] = 5000;
    EXPECT_EQ(limiter_rate(s), 5000 * 1024);
}

TEST(Limits, ConcurrencyDefaultsAndFloor) {
    EXPECT_EQ(max_concurrent(Settings{}), 3);
    // A value of 0 falls back to the default of 3, while negative values are floored to 1.
    EXPECT_EQ(max_concurrent(Settings{{"max_concurrent", 0}}), 3);
    EXPECT_EQ(max_concurrent(Settings{{"max_concurrent", -4}}), 1);
    EXPECT_EQ(max_concurrent(Settings{{"max_concurrent", 7}}), 7);
    // Fractions are truncated, and numeric strings are accepted.
    EXPECT_EQ(max_concurrent(Settings{{"max_concurrent", 2.9}}), 2);
    EXPECT_EQ(max_concurrent(Settings{{"max_concurrent", "5"}}), 5);
    EXPECT_EQ(limiter_rate(Settings{}), 0);
}

}  // namespace
}  // namespace orvex
