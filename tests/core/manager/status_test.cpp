#include "core/manager/status.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "core/manager/item.hpp"

namespace orvex {
namespace {

using From = std::optional<Status>;

// Every transition of the download state machine, written out from the product's table.
struct Expected {
    Trigger trigger;
    std::vector<From> from;
    Destination to;
};

Destination st(Status s) {
    return {false, s};
}

const std::vector<Expected>& expected() {
    const From q = Status::queued, d = Status::downloading, p = Status::paused,
               c = Status::completed, e = Status::error;
    static const std::vector<Expected> kTable = {
        {Trigger::add_started, {std::nullopt}, st(Status::queued)},
        {Trigger::add_held, {std::nullopt}, st(Status::paused)},
        {Trigger::load_resume, {d}, st(Status::queued)},
        {Trigger::load_hold, {d}, st(Status::paused)},
        {Trigger::tick_start, {q}, st(Status::downloading)},
        {Trigger::pause_idle, {q, e}, st(Status::paused)},
        {Trigger::resume, {p, e}, st(Status::queued)},
        {Trigger::update_url, {q, d, p, c, e}, st(Status::queued)},
        {Trigger::run_returned, {d}, st(Status::completed)},
        {Trigger::stop_pause, {d}, st(Status::paused)},
        {Trigger::stop_reschedule, {d}, st(Status::queued)},
        {Trigger::stop_cancel, {d}, st(Status::paused)},
        {Trigger::run_cancelled, {d}, st(Status::paused)},
        {Trigger::run_no_space, {d}, st(Status::paused)},
        {Trigger::run_failed, {d}, st(Status::error)},
        {Trigger::run_crashed, {d}, st(Status::error)},
        {Trigger::remove, {q, d, p, c, e}, Destination{true, Status::queued}},
    };
    return kTable;
}

TEST(StatusMachine, EveryTriggerFromEveryStateMatchesTheTable) {
    std::vector<From> all_from = {std::nullopt};
    for (Status s : kAllStatuses) {
        all_from.push_back(s);
    }
    for (const Expected& row : expected()) {
        for (const From& from : all_from) {
            const bool allowed =
                std::find(row.from.begin(), row.from.end(), from) != row.from.end();
            const auto got = next_status(from, row.trigger);
            SCOPED_TRACE(testing::Message()
                         << "trigger " << static_cast<int>(row.trigger) << " from "
                         << (from ? std::string(status_name(*from)) : std::string("new")));
            if (allowed) {
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, row.to);
            } else {
                EXPECT_FALSE(got.has_value());
            }
        }
    }
    EXPECT_EQ(transition_table().size(), expected().size());
}

TEST(StatusMachine, CompletedChangesOnlyThroughUpdateUrlOrRemoval) {
    for (const TransitionRule& rule : transition_table()) {
        const bool from_completed = next_status(Status::completed, rule.trigger).has_value();
        EXPECT_EQ(from_completed,
                  rule.trigger == Trigger::update_url || rule.trigger == Trigger::remove);
    }
}

TEST(StatusMachine, NamesRoundTripAndUnknownTextIsRejected) {
    for (Status s : kAllStatuses) {
        EXPECT_EQ(parse_status(status_name(s)), s);
    }
    EXPECT_EQ(status_name(Status::downloading), "downloading");
    EXPECT_FALSE(parse_status("Queued").has_value());
    EXPECT_FALSE(parse_status("").has_value());
}

TEST(ItemProgress, FollowsStatusAndSizes) {
    struct Case {
        Status status;
        std::optional<std::int64_t> size;
        std::int64_t downloaded;
        double progress;
    };
    const Case cases[] = {
        {Status::completed, std::nullopt, 0, 1.0},
        {Status::completed, 100, 3, 1.0},
        {Status::queued, 200, 50, 0.25},
        {Status::downloading, 100, 150, 1.0},
        {Status::paused, 0, 10, 0.0},
        {Status::error, std::nullopt, 10, 0.0},
    };
    for (const Case& c : cases) {
        Item item;
        item.status = c.status;
        item.size = c.size;
        item.downloaded = c.downloaded;
        EXPECT_DOUBLE_EQ(item.progress(), c.progress);
    }
}

}  // namespace
}  // namespace orvex
