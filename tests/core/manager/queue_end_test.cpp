// When all downloads finish: when the queue counts as run dry, and the countdown before acting.
#include "core/manager/queue_end.hpp"

#include <gtest/gtest.h>

#include "fake_system_clock.hpp"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using Step = QueueEnd::Step;

class QueueEndTest : public testing::Test {
  protected:
    std::shared_ptr<test::FakeSystemClock> clock = std::make_shared<test::FakeSystemClock>();
    QueueEnd end{clock, 60s};
};

TEST(FinishActionSetting, ReadsTheFourChoicesAndNothingElse) {
    for (FinishAction action : {FinishAction::nothing, FinishAction::quit, FinishAction::suspend,
                                FinishAction::power_off}) {
        EXPECT_EQ(finish_action(std::string(finish_action_key(action))), action);
    }
    EXPECT_EQ(finish_action_key(FinishAction::power_off), "power_off");
    for (const nlohmann::json& other : {nlohmann::json(), nlohmann::json("Suspend"),
                                        nlohmann::json("reboot"), nlohmann::json(2)}) {
        EXPECT_EQ(finish_action(other), FinishAction::nothing) << other;
    }
}

TEST_F(QueueEndTest, ActsOnceSixtySecondsAfterTheQueueRanDry) {
    EXPECT_EQ(end.update(0, 0, FinishAction::suspend), Step::none);  // nothing ran yet
    EXPECT_EQ(end.update(2, 3, FinishAction::suspend), Step::none);
    EXPECT_EQ(end.update(1, 0, FinishAction::suspend), Step::none);
    EXPECT_EQ(end.update(0, 0, FinishAction::suspend), Step::countdown);
    EXPECT_EQ(end.left(), 60s);
    EXPECT_EQ(end.pending(), FinishAction::suspend);
    clock->advance(59.5s);
    EXPECT_EQ(end.update(0, 0, FinishAction::suspend), Step::none);
    EXPECT_EQ(end.left(), 1s);
    clock->advance(0.5s);
    EXPECT_EQ(end.update(0, 0, FinishAction::suspend), Step::act);
    EXPECT_EQ(end.left(), std::nullopt);
    clock->advance(600s);
    EXPECT_EQ(end.update(0, 0, FinishAction::suspend), Step::none);  // once per run of the queue
}

TEST_F(QueueEndTest, ADownloadThatEndedBetweenTwoLooksCounts) {
    EXPECT_EQ(end.update(0, 1, FinishAction::quit), Step::none);  // queued, not yet running
    end.download_ended();
    EXPECT_EQ(end.update(0, 0, FinishAction::quit), Step::countdown);
}

TEST_F(QueueEndTest, DownloadsWaitingForTheirTimeHoldTheQueue) {
    end.update(1, 1, FinishAction::power_off);
    // The second one waits for its start time: queued, nothing running.
    EXPECT_EQ(end.update(0, 1, FinishAction::power_off), Step::none);
    clock->advance(3600s);
    EXPECT_EQ(end.update(1, 0, FinishAction::power_off), Step::none);
    EXPECT_EQ(end.update(0, 0, FinishAction::power_off), Step::countdown);
}

TEST_F(QueueEndTest, NothingChosenMeansNoCountdown) {
    end.update(1, 0, FinishAction::nothing);
    EXPECT_EQ(end.update(0, 0, FinishAction::nothing), Step::none);
    EXPECT_EQ(end.left(), std::nullopt);
    // The dry queue is spent: choosing an action afterwards does not act on it.
    EXPECT_EQ(end.update(0, 0, FinishAction::quit), Step::none);
}

TEST_F(QueueEndTest, TheCountdownStopsWhenTheQueueRunsAgainOrTheChoiceChanges) {
    struct Case {
        const char* what;
        std::int64_t running;
        std::int64_t waiting;
        FinishAction action;
        Step step;
    };
    const std::vector<Case> cases{
        {"a download starts", 1, 0, FinishAction::quit, Step::stopped},
        {"a download is queued", 0, 1, FinishAction::quit, Step::stopped},
        {"do nothing chosen", 0, 0, FinishAction::nothing, Step::stopped},
        {"another action chosen", 0, 0, FinishAction::suspend, Step::countdown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueueEnd watch(clock, 60s);
        watch.update(1, 0, FinishAction::quit);
        ASSERT_EQ(watch.update(0, 0, FinishAction::quit), Step::countdown);
        clock->advance(30s);
        EXPECT_EQ(watch.update(c.running, c.waiting, c.action), c.step);
        if (c.step == Step::countdown) {
            EXPECT_EQ(watch.left(), 60s);  // the new action's own full countdown
            EXPECT_EQ(watch.pending(), FinishAction::suspend);
        } else {
            EXPECT_EQ(watch.left(), std::nullopt);
        }
    }
}

TEST_F(QueueEndTest, CancelWaitsForTheQueueToRunAndRunDryAgain) {
    end.update(1, 0, FinishAction::quit);
    ASSERT_EQ(end.update(0, 0, FinishAction::quit), Step::countdown);
    end.cancel();
    clock->advance(120s);
    EXPECT_EQ(end.update(0, 0, FinishAction::quit), Step::none);
    EXPECT_EQ(end.update(1, 0, FinishAction::quit), Step::none);
    EXPECT_EQ(end.update(0, 0, FinishAction::quit), Step::countdown);
}

}  // namespace
}  // namespace orvex
