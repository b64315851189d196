// The window while downloads run: tray tool tip, completion and failure notices.
#include <algorithm>
#include <atomic>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/manager/credentials.hpp"
#include "fixture_server.hpp"
#include "qt_test.hpp"
#include "sockets.hpp"
#include "ui/main_window/notices.hpp"
#include "ui/main_window/tray_icon.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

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
    QSignalSpy notified(&f.window().notices(), &ui::Notices::shown);
    // Listeners run in the order they were added: this one hears an event after the window.
    std::atomic<int> ended{0};
    f.manager().on([&ended](ListenerEvent event, const Item&) {
        ended += event == ListenerEvent::completed || event == ListenerEvent::error ? 1 : 0;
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
    // No tray here: the notice goes to the desktop's service, with the file to open or show.
    ASSERT_EQ(f.desktop().notices.size(), 1u);
    const ui::Notice& notice = f.desktop().notices[0];
    EXPECT_EQ(notice.title, QStringLiteral("Download complete"));
    EXPECT_FALSE(notice.warning);
    // The newest completed item; the one before it ended while notices were off.
    const auto items = f.manager().snapshot();
    const auto done =
        std::max_element(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return (a.status == Status::completed ? a.id : -1) <
                   (b.status == Status::completed ? b.id : -1);
        });
    ASSERT_EQ(done->status, Status::completed);
    EXPECT_EQ(notice.file, std::filesystem::path(done->path));
    EXPECT_EQ(notice.body, QString::fromStdString(done->filename));
}

TEST_F(RunningWindowTest, OpenWhenDoneOpensOnlyThoseDownloadsEvenWithNoticesOff) {
    f.manager().set_setting("notify", false);
    std::atomic<int> ended{0};
    f.manager().on([&ended](ListenerEvent event, const Item&) {
        ended += event == ListenerEvent::completed ? 1 : 0;
    });
    AddOptions options;
    options.connections = 1;
    options.allow_duplicate = true;
    options.extra = nlohmann::json{{"open_when_done", true}};
    const Item opened = f.manager().add(server.url("/done.bin"), options);
    const std::int64_t plain = add("/done.bin");
    ASSERT_TRUE(pump_until([&] { return ended == 2; }));
    f.window().refresh();
    ASSERT_EQ(f.desktop().files.size(), 1u);
    EXPECT_EQ(f.desktop().files[0], std::filesystem::path(f.manager().find(opened.id)->path));
    EXPECT_NE(f.desktop().files[0], std::filesystem::path(f.manager().find(plain)->path));
}

TEST_F(RunningWindowTest, FailureNoticeCarriesTheSentence) {
    QSignalSpy notified(&f.window().notices(), &ui::Notices::shown);
    add("/missing.bin");
    ASSERT_TRUE(pump_until([&] { return notified.count() == 1; }));
    EXPECT_EQ(notified[0][0].toString(), QStringLiteral("Download failed"));
    // The file name, a line break, and the sentence for an expired link.
    const QStringList lines = notified[0][1].toString().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_EQ(lines[1],
              QStringLiteral("The link expired, is forbidden or needs login. Refresh the link."));
    ASSERT_EQ(f.desktop().notices.size(), 1u);
    EXPECT_TRUE(f.desktop().notices[0].warning);
    EXPECT_TRUE(f.desktop().notices[0].file.empty());  // nothing to open
}

TEST_F(RunningWindowTest, QuitWhileDownloadsRunAsksOnceUnlessToldNotTo) {
    QSignalSpy quit(&f.window(), &ui::MainWindow::quit_requested);
    add("/slow.bin");
    add("/slow.bin");
    ASSERT_TRUE(
        pump_until([&] { return f.manager().stats(Manager::FreeSpace::skip).active == 2; }));

    // No: the program runs on, and closing the window (no tray here) asks the same.
    EXPECT_FALSE(f.window().quit_app());
    f.window().show();
    EXPECT_FALSE(f.window().close());
    EXPECT_TRUE(f.window().isVisible());
    EXPECT_EQ(quit.count(), 0);
    ASSERT_EQ(f.prompts().shown.size(), 2u);
    EXPECT_EQ(f.prompts().shown[0].first, QStringLiteral("question: Quit"));
    EXPECT_EQ(f.prompts().shown[0].second,
              QStringLiteral("2 download(s) running. They will be paused now and resumed the next "
                             "time the program starts. Quit anyway?\nDo not ask again"));

    // Yes with "do not ask again": it quits, and never asks again.
    f.prompts().answers = {true};
    f.prompts().opt_out = true;
    EXPECT_TRUE(f.window().quit_app());
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(f.manager().setting("confirm_quit"), false);
    EXPECT_TRUE(f.window().quit_app());
    EXPECT_EQ(quit.count(), 2);
    EXPECT_EQ(f.prompts().shown.size(), 3u);
}

TEST_F(RunningWindowTest, TrayToolTipShowsTheSpeedOnlyWhileActive) {
    // Hidden, as in the tray: the window reads only the running items, for this tip.
    f.window().hide();
    const std::int64_t id = add("/slow.bin");
    ASSERT_TRUE(pump_until([&] {
        return f.window().tray()->toolTip().startsWith(QStringLiteral("Orvex Download Manager - "));
    }));
    f.manager().pause(id);
    ASSERT_TRUE(pump_until(
        [&] { return f.window().tray()->toolTip() == QStringLiteral("Orvex Download Manager"); }));
}

TEST_F(RunningWindowTest, A401AsksForCredentialsOnceAndRetriesWithThem) {
    server.add_file("/private.bin", 64 * 1024, 7);
    server.require_sign_in(
        "/private.bin",
        SignInRule{.scheme = SignInRule::Scheme::basic, .user = "ann", .password = "pw"});
    AddOptions options;
    options.extra = with_credentials(nlohmann::json::object(), "ann", "old");
    const std::int64_t id = f.manager().add(server.url("/private.bin"), options).id;

    // The box comes by itself once the failure reaches the window: the user name is the one
    // the download had, the password is not shown back.
    int asked = 0;
    const auto answer = [&](const QString& password) {
        ++asked;
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), QStringLiteral("sign_in_dialog"));
        auto* user = box->findChild<QLineEdit*>(QStringLiteral("sign_in_user"));
        auto* secret = box->findChild<QLineEdit*>(QStringLiteral("sign_in_password"));
        ASSERT_NE(user, nullptr);
        ASSERT_NE(secret, nullptr);
        EXPECT_EQ(user->text(), QStringLiteral("ann"));
        EXPECT_EQ(secret->text(), QString());
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        secret->setText(password);
        box->accept();
    };
    // A wrong answer fails again and asks again; the right one completes the download.
    std::vector<QString> answers = {QStringLiteral("wrong"), QStringLiteral("pw")};
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &f.window(), [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box != nullptr && box->objectName() == QStringLiteral("sign_in_dialog") &&
            asked < static_cast<int>(answers.size())) {
            answer(answers[static_cast<std::size_t>(asked)]);
        }
    });
    watcher.start(20);
    ASSERT_TRUE(pump_until([&] {
        const auto item = f.manager().find(id);
        return item && item->status == Status::completed;
    }));
    watcher.stop();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(credentials_user(f.manager().find(id)->extra.get()), "ann");
    // Each failure asked once: a third box never came.
    pump_for(std::chrono::milliseconds(300));
    EXPECT_EQ(asked, 2);
}

TEST_F(RunningWindowTest, RefreshLinkProbesInTheBackgroundAndReportsARefusal) {
    server.add_file("/other.bin", 128 * 1024, 3);
    AddOptions options;
    options.size = 1000;  // the size the user was told; the fresh link's file is larger
    const std::int64_t id = f.manager().add(server.url("/missing.bin"), options).id;
    ASSERT_TRUE(pump_until([&] {
        const auto items = f.manager().snapshot();
        return !items.empty() && items[0].status == Status::error;
    }));
    const Item failed = f.manager().snapshot()[0];
    ASSERT_TRUE(failed.error.starts_with("link")) << failed.error;

    // The link box is modal: answer it with a link that the manager will refuse.
    QTimer::singleShot(0, &f.window(), [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        auto* link = box->findChild<QLineEdit*>(QStringLiteral("new_link"));
        auto* keep = box->findChild<QCheckBox*>(QStringLiteral("keep_site_headers"));
        ASSERT_NE(link, nullptr);
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(link->text().toStdString(), failed.url);
        EXPECT_FALSE(keep->isChecked());
        EXPECT_EQ(keep->text(), QStringLiteral("Send this site's cookies to the new address"));
        link->setText(QString::fromStdString("  " + server.url("/other.bin") + " "));
        box->accept();
    });
    f.window().refresh_link(failed);
    // Back at once: the probe runs off the GUI thread and reports later.
    EXPECT_TRUE(f.prompts().shown.empty());
    ASSERT_TRUE(pump_until([&] { return !f.prompts().shown.empty(); }));
    EXPECT_EQ(f.prompts().shown[0].first, QStringLiteral("warning: Refresh link (expired)"));
    EXPECT_TRUE(f.prompts().shown[0].second.startsWith(QString::fromStdString(failed.filename) +
                                                       QLatin1Char('\n')));
    const auto after = f.manager().snapshot();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, id);
    EXPECT_EQ(after[0].url, failed.url);
    EXPECT_EQ(after[0].status, Status::error);
}

// Two refreshes at once each keep their outcome: the first one's refusal is shown although a
// second refresh started after it, and the status bar names both while they run.
TEST_F(RunningWindowTest, EachLinkRefreshKeepsItsOwnOutcome) {
    server.add_file("/same.bin", 1000, 4);
    AddOptions options;
    options.size = 1000;
    options.filename = "first.bin";
    f.manager().add(server.url("/gone-1.bin"), options);
    options.filename = "second.bin";
    f.manager().add(server.url("/gone-2.bin"), options);
    ASSERT_TRUE(pump_until([&] {
        const auto items = f.manager().snapshot();
        return items.size() == 2 && items[0].status == Status::error &&
               items[1].status == Status::error;
    }));
    const auto failed = f.manager().snapshot();

    // The first new link answers only when the test says so, after the second refresh started.
    SilentListener held;
    const auto refresh_with = [&](const Item& item, const std::string& link) {
        QTimer::singleShot(0, &f.window(), [link] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* field = box->findChild<QLineEdit*>(QStringLiteral("new_link"));
            ASSERT_NE(field, nullptr);
            field->setText(QString::fromStdString(link));
            box->accept();
        });
        f.window().refresh_link(item);
    };
    auto* running = f.window().findChild<QLabel*>(QStringLiteral("lbl_link_refresh"));
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->isHidden());
    refresh_with(failed[0], held.url("/new-1.bin"));
    ASSERT_TRUE(held.wait_for_connection(std::chrono::seconds(20)));
    refresh_with(failed[1], server.url("/same.bin"));
    EXPECT_FALSE(running->isHidden());
    EXPECT_EQ(running->text(), QStringLiteral("Checking the new link: first.bin, second.bin"));

    ASSERT_TRUE(
        held.answer_one("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n"));
    ASSERT_TRUE(pump_until([&] { return !f.prompts().shown.empty() && running->isHidden(); }));
    ASSERT_EQ(f.prompts().shown.size(), 1u);
    EXPECT_EQ(f.prompts().shown[0].first, QStringLiteral("warning: Refresh link (expired)"));
    EXPECT_EQ(f.prompts().shown[0].second, QStringLiteral("first.bin\nHTTP 404"));
    const auto after = f.manager().snapshot();
    EXPECT_EQ(after[0].url, failed[0].url);
    EXPECT_EQ(after[0].status, Status::error);
    EXPECT_EQ(after[1].url, server.url("/same.bin"));
    EXPECT_NE(after[1].status, Status::error);
}

}  // namespace
}  // namespace orvex::test
