// When all downloads finish, on a real window: the More menu's choice, the countdown notice with
// its Cancel, and the action at the end of the countdown; and the finished files told to the
// program's command.
#include <algorithm>
#include <atomic>
#include <chrono>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/manager/calendar_clock.hpp"
#include "fixture_server.hpp"
#include "qt_test.hpp"
#include "ui/main_window/queue_end_notice.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

using namespace std::chrono_literals;

// The machine's calendar time, with a monotonic time that moves only when the test says.
class SteppedClock final : public Clock {
  public:
    double now() const override { return real_->now(); }
    double monotonic() const override { return 1000.0 + ahead_.load(); }
    std::tm local(double epoch) const override { return real_->local(epoch); }
    void advance(std::chrono::seconds step) { ahead_ = ahead_.load() + double(step.count()); }

  private:
    std::shared_ptr<const Clock> real_ = system_clock();
    std::atomic<double> ahead_{0.0};
};

class QueueEndWindowTest : public QtTest {
  protected:
    QueueEndWindowTest() {
        server.add_file("/done.bin", 64 * 1024, 1);
        f.manager().on([this](ListenerEvent event, const Item&) {
            ended += event == ListenerEvent::completed || event == ListenerEvent::error ? 1 : 0;
        });
        f.manager().start();
    }

    // Adds a download and waits until it has ended and the window has looked at the queue.
    void run_one(const std::string& path = "/done.bin") {
        const int before = ended;
        AddOptions options;
        options.connections = 1;
        options.allow_duplicate = true;
        f.manager().add(server.url(path), options);
        ASSERT_TRUE(pump_until([&] { return ended == before + 1; }));
        f.window().refresh();
    }

    void choose(const char* entry) {
        auto* menu = f.window().findChild<QMenu*>(QStringLiteral("when_all_done"));
        ASSERT_NE(menu, nullptr);
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    ui::QueueEndNotice* notice() { return f.window().queue_end_notice(); }

    FixtureServer server;
    std::shared_ptr<SteppedClock> clock = std::make_shared<SteppedClock>();
    std::atomic<int> ended{0};  // before the manager, which tells it until it ends
    WindowFixture f{{}, clock};
};

TEST_F(QueueEndWindowTest, SuspendsSixtySecondsAfterTheLastDownloadUnlessCancelled) {
    choose("finish_suspend");
    EXPECT_EQ(f.manager().setting("when_all_done"), "suspend");
    run_one();
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->sentence()->text(),
              QStringLiteral("All downloads finished. The computer is suspended in 60 s."));
    // Also told through the desktop, where there is no tray.
    EXPECT_EQ(std::count_if(f.desktop().notices.begin(), f.desktop().notices.end(),
                            [](const ui::Notice& shown) {
                                return shown.title == QStringLiteral("All downloads finished");
                            }),
              1);
    clock->advance(59s);
    f.window().refresh();
    EXPECT_EQ(notice()->sentence()->text(),
              QStringLiteral("All downloads finished. The computer is suspended in 1 s."));
    EXPECT_TRUE(f.desktop().power.empty());
    clock->advance(1s);
    f.window().refresh();
    EXPECT_EQ(f.desktop().power, std::vector<FinishAction>{FinishAction::suspend});
    EXPECT_FALSE(notice()->isVisible());

    // The next run of the queue: cancelled from the notice.
    f.desktop().power.clear();
    choose("finish_power_off");
    run_one();
    ASSERT_TRUE(notice()->isVisible());
    EXPECT_EQ(notice()->sentence()->text(),
              QStringLiteral("All downloads finished. The computer powers off in 60 s."));
    notice()->cancel_button()->click();
    EXPECT_FALSE(notice()->isVisible());
    clock->advance(120s);
    f.window().refresh();
    EXPECT_TRUE(f.desktop().power.empty());
}

TEST_F(QueueEndWindowTest, ARefusalIsShownAndDoNothingNeverCountsDown) {
    run_one();  // "do nothing" by default
    EXPECT_EQ(notice(), nullptr);

    f.desktop().power_refusal = QStringLiteral("Permission denied");
    choose("finish_power_off");
    run_one("/missing.bin");  // a failure ends a download too
    ASSERT_NE(notice(), nullptr);
    clock->advance(60s);
    f.window().refresh();
    EXPECT_EQ(f.desktop().power, std::vector<FinishAction>{FinishAction::power_off});
    ASSERT_FALSE(f.desktop().notices.empty());
    EXPECT_EQ(f.desktop().notices.back().title,
              QStringLiteral("The computer could not be suspended or powered off"));
    EXPECT_EQ(f.desktop().notices.back().body, QStringLiteral("Permission denied"));
    EXPECT_TRUE(f.desktop().notices.back().warning);
}

TEST_F(QueueEndWindowTest, QuitEndsTheProgramAfterTheCountdown) {
    QSignalSpy quit(&f.window(), &ui::MainWindow::quit_requested);
    choose("finish_quit");
    run_one();
    EXPECT_EQ(notice()->sentence()->text(),
              QStringLiteral("All downloads finished. The program quits in 60 s."));
    clock->advance(60s);
    f.window().refresh();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(f.desktop().power.empty());
}

TEST_F(QueueEndWindowTest, EachFinishedFileIsToldOnceEvenWithNoticesOff) {
    f.manager().set_setting("notify", false);
    run_one();
    run_one("/missing.bin");
    ASSERT_EQ(f.desktop().finished.size(), 1u);
    const auto items = f.manager().snapshot();
    for (const Item& item : items) {
        if (item.status == Status::completed) {
            EXPECT_EQ(f.desktop().finished[0], std::filesystem::path(item.path));
        }
    }
}

}  // namespace
}  // namespace orvex::test
