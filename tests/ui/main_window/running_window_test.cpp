// The window while downloads run: tray tool tip, completion and failure notices.
#include <atomic>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "../downloads_table/qt_app.hpp"
#include "fixture_server.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

using ui::testing::qt_app;

template <class Predicate>
bool pump_until(Predicate done, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class QtTest : public ::testing::Test {
  protected:
    QtTest() { qt_app(); }
};

class RunningWindowTest : public QtTest {
  protected:
    RunningWindowTest() {
        server.add_file("/done.bin", 64 * 1024, 1);
        server.add_file("/slow.bin", 4 * 1024 * 1024, 2);
        server.add_faults("/slow.bin", {Fault::slow(64 * 1024).repeat(1000)});
        f.manager().start();
    }

    std::int64_t add(const std::string& path) {
        AddOptions options;
        options.connections = 1;
        options.allow_duplicate = true;
        return f.manager().add(server.url(path), options).id;
    }

    FixtureServer server;
    WindowFixture f;
};

TEST_F(RunningWindowTest, NoticesWithNotifyOffAreDroppedForGood) {
    QSignalSpy notified(&f.window(), &ui::MainWindow::notified);
    // Listeners run in the order they were added: this one hears an event after the window.
    std::atomic<int> ended{0};
    f.manager().on([&ended](const std::string& event, const Item&) {
        ended += event == "completed" || event == "error" ? 1 : 0;
    });
    f.manager().set_setting("notify", false);
    add("/done.bin");
    add("/missing.bin");  // 404: fails
    ASSERT_TRUE(pump_until([&] { return ended == 2; }));
    f.window().refresh();
    f.manager().set_setting("notify", true);
    f.window().refresh();
    EXPECT_EQ(notified.count(), 0);

    add("/done.bin");
    ASSERT_TRUE(pump_until([&] { return notified.count() == 1; }));
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("Download complete"));
}

TEST_F(RunningWindowTest, FailureNoticeCarriesTheSentence) {
    QSignalSpy notified(&f.window(), &ui::MainWindow::notified);
    add("/missing.bin");
    ASSERT_TRUE(pump_until([&] { return notified.count() == 1; }));
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("Download failed"));
    // The file name, a line break, and the sentence for an expired link.
    const QStringList lines = notified[0][1].toString().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1], QStringLiteral(
                            "The link expired, is forbidden or needs login. Refresh the link."));
}

TEST_F(RunningWindowTest, TrayToolTipShowsTheSpeedOnlyWhileActive) {
    const std::int64_t id = add("/slow.bin");
    ASSERT_TRUE(pump_until([&] {
        return f.window().tray()->toolTip().startsWith(QStringLiteral("Orvex Download Manager - "));
    }));
    f.manager().pause(id);
    ASSERT_TRUE(pump_until(
        [&] { return f.window().tray()->toolTip() == QStringLiteral("Orvex Download Manager"); }));
}

}  // namespace
}  // namespace orvex::test
