// The background call, the link test and the folder rule the dialogs share.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QObject>

#include "core/paths/paths.hpp"
#include "dialog_env.hpp"
#include "qt_test.hpp"
#include "ui/common/folder_text.hpp"
#include "ui/common/is_http.hpp"
#include "ui/common/run_bg.hpp"

namespace orvex::ui {
namespace {

using test::pump_until;

// The scheme is matched whatever its letter case, surrounding spaces are trimmed, a space inside
// the path is allowed and bracketed IPv6 literals are accepted. A missing host, an unclosed
// bracket, no scheme and any scheme other than http and https are refused.
TEST(IsHttp, AcceptsHttpAndHttpsWithAHostOnly) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"http://example.com/a.iso", true},
        {"https://example.com", true},
        {"HTTPS://EXAMPLE.COM/x", true},
        {"  https://example.com/a b  ", true},
        {"http://127.0.0.1:8080/file", true},
        {"http://[::1]:80/x", true},
        {"ftp://example.com/a.iso", false},
        {"http:///path/only", false},
        {"http://", false},
        {"example.com/a.iso", false},
        {"http://[::1/x", false},
        {"", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_http(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

// Blank text gives an empty folder rather than no answer. "~" and "~/..." expand to the home
// folder, and an absolute path is trimmed. Relative paths and "~other" give no answer.
TEST(FullFolder, ExpandsTheHomeSignAndRefusesRelativeFolders) {
    const QString home = QString::fromStdString(home_dir().string());
    const struct {
        const char* text;
        std::optional<QString> expected;
    } cases[] = {
        {"", QString()},
        {"   ", QString()},
        {"~", home},
        {"~/Videos", home + QStringLiteral("/Videos")},
        {"  /srv/downloads  ", QStringLiteral("/srv/downloads")},
        {"Videos", std::nullopt},
        {"./Videos", std::nullopt},
        {"~other/Videos", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(full_folder(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

class RunBg : public test::QtTest {};

// Tells when a call's thread has ended. The call captures `token`; its thread lets go of the call
// only after it has queued the outcome, or found nowhere to queue it.
class ThreadEnd {
  public:
    // A shared_ptr holding a null pointer still runs its deleter when its last copy goes. So the
    // promise is set exactly when every copy of token, the test's and the call's, has been
    // dropped.
    ThreadEnd() {
        auto ended = std::make_shared<std::promise<void>>();
        ended_ = ended->get_future();
        token = std::shared_ptr<void>(nullptr, [ended](void*) { ended->set_value(); });
    }
    // Drops the test's own token and waits for the thread's to go.
    bool wait() {
        token.reset();
        // Gives up after 20 seconds and returns false, so a thread that never ends fails the test
        // instead of hanging it.
        return ended_.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

    // Public so that a call's lambda can capture a copy of it.
    std::shared_ptr<void> token;

  private:
    std::future<void> ended_;
};

// One call returns and one throws. Both outcomes, the thrown message included, reach their
// callback on the thread that runs the test's event loop.
TEST_F(RunBg, ResultAndErrorReachTheCallbackOnTheGuiThread) {
    QObject receiver;
    std::optional<BgOutcome<int>> ok;
    std::optional<BgOutcome<int>> failed;
    std::thread::id callback_thread;
    auto a = run_bg([] { return 42; }, &receiver,
                    [&](BgOutcome<int> outcome) {
                        callback_thread = std::this_thread::get_id();
                        ok = std::move(outcome);
                    });
    auto b = run_bg([]() -> int { throw std::runtime_error("boom"); }, &receiver,
                    [&](BgOutcome<int> outcome) { failed = std::move(outcome); });
    // Callbacks run only while events are processed, so the loop is pumped until both have
    // arrived.
    ASSERT_TRUE(pump_until([&] { return ok && failed; }));
    EXPECT_EQ(callback_thread, std::this_thread::get_id());
    ASSERT_TRUE(ok->result);
    EXPECT_EQ(*ok->result, 42);
    EXPECT_FALSE(ok->error);
    EXPECT_FALSE(failed->result);
    EXPECT_EQ(failed->message(), "boom");
    // Once its outcome has been delivered, a handle no longer counts as pending.
    EXPECT_FALSE(a->pending());
    EXPECT_FALSE(b->pending());
}

TEST_F(RunBg, AnOutcomeThatArrivesBeforeTheEventLoopTurnsIsKept) {
    QObject receiver;
    ThreadEnd end;
    bool delivered = false;
    auto call = run_bg([token = end.token] {}, &receiver,
                       [&](const BgOutcome<void>& outcome) { delivered = !outcome.error; });
    // The thread is done and its outcome queued before the loop runs at all.
    ASSERT_TRUE(end.wait());
    // The outcome is queued, but the event loop has not run yet, so it has not been delivered.
    EXPECT_FALSE(delivered);
    // Pumping the loop then delivers the outcome that was waiting in the queue.
    EXPECT_TRUE(pump_until([&] { return delivered; }));
}

// The outcome of a call whose receiver or handle is gone is dropped, whether the call was still
// running or its outcome already queued.
TEST_F(RunBg, AnOutcomeIsDroppedWhenTheReceiverOrTheHandleIsGone) {
    // There are three ways for an outcome to lose its target: the receiver is destroyed while the
    // call runs, the receiver is destroyed after the outcome is queued, or the handle is dropped
    // while the call runs.
    enum class Gone { receiver_while_running, receiver_after_queued, handle_while_running };
    for (Gone gone :
         {Gone::receiver_while_running, Gone::receiver_after_queued, Gone::handle_while_running}) {
        // Held in a unique_ptr so the receiver can be destroyed at the exact moment each case
        // needs.
        auto receiver = std::make_unique<QObject>();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        ThreadEnd end;
        bool called = false;
        auto handle = run_bg(
            [released, token = end.token] {
                released.wait();
                return std::string("late");
            },
            receiver.get(), [&called](BgOutcome<std::string>) { called = true; });
        if (gone == Gone::receiver_while_running) {
            receiver.reset();
        } else if (gone == Gone::handle_while_running) {
            handle.reset();
        }
        release.set_value();
        // The thread's token goes only after the outcome has been queued or has found nowhere to
        // go, so nothing more comes from the thread after this.
        ASSERT_TRUE(end.wait()) << static_cast<int>(gone);
        if (gone == Gone::receiver_after_queued) {
            receiver.reset();
        }
        // A delivery still queued would run now.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(called) << static_cast<int>(gone);
        // In the dropped-handle case handle is null; in the other cases it must no longer be
        // pending.
        if (handle) {
            EXPECT_FALSE(handle->pending());
        }
    }
}

TEST_F(RunBg, DroppingTheHandleFromInsideTheCallbackIsSafe) {
    QObject receiver;
    std::shared_ptr<BgCall> handle;
    bool called = false;
    handle = run_bg([] { return 1; }, &receiver,
                    [&](BgOutcome<int>) {
                        // The callback drops the last handle to its own call while it is running.
                        handle.reset();
                        called = true;
                    });
    ASSERT_TRUE(pump_until([&] { return called; }));
    EXPECT_FALSE(handle);
    // After one more event pass the receiver has no child objects, so nothing that run_bg attached
    // to it is left behind.
    QApplication::processEvents();
    EXPECT_TRUE(receiver.children().isEmpty());
}

}  // namespace
}  // namespace orvex::ui
