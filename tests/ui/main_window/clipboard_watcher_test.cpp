// The clipboard watch on the offscreen platform's clipboard, over a real manager: which copies
// are offered, and what the notice's buttons do.
#include "ui/main_window/clipboard_watcher.hpp"

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/i18n/i18n.hpp"
#include "core/manager/manager.hpp"
#include "manager_sandbox.hpp"
#include "qt_test.hpp"
#include "ui/main_window/link_offer.hpp"

namespace orvex::test {
namespace {

// Two links whose types are offered under the default settings, as the first test shows.
const QString kIso = QStringLiteral("https://example.org/debian.iso");
const QString kZip = QStringLiteral("https://example.org/tool.zip");

class ClipboardWatcherTest : public QtTest {
  protected:
    ClipboardWatcherTest() {
        i18n::set_lang("en");
        // No window of the program is active, because copies made while one has the focus are not
        // offered.
        QApplication::setActiveWindow(nullptr);
        // Clearing the clipboard keeps the previous test's text from being seen as a new copy.
        QApplication::clipboard()->clear();
        manager = sandbox.make();
        // The watch is switched on before the watcher is built.
        manager->set_setting("watch_clipboard", true);
        watcher = std::make_unique<ui::ClipboardWatcher>(*manager, nullptr);
    }
    ~ClipboardWatcherTest() override { QApplication::clipboard()->clear(); }

    // Copies `text` as another program would, and tells the link offered, if any.
    QString copy(const QString& text) {
        // Dismisses any offer still showing, so the result reflects this copy alone.
        if (ui::LinkOffer* shown = watcher->offer()) {
            shown->dismiss_button()->click();
            QApplication::processEvents();
        }
        QApplication::clipboard()->setText(text);
        // Processing events delivers the clipboard's change to the watcher.
        QApplication::processEvents();
        return watcher->offer() == nullptr ? QString() : watcher->offer()->link();
    }

    // Declared in this order so the watcher is destroyed first, then the manager, then its
    // sandbox.
    ManagerSandbox sandbox;
    std::unique_ptr<Manager> manager;
    std::unique_ptr<ui::ClipboardWatcher> watcher;
};

TEST_F(ClipboardWatcherTest, ACopiedLinkToAWatchedTypeIsOfferedOnce) {
    EXPECT_EQ(copy(kIso), kIso);
    ui::LinkOffer* offer = watcher->offer();
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isVisible());
    EXPECT_FALSE(offer->isModal());
    EXPECT_EQ(offer->accessibleName(), QStringLiteral("Download?"));
    EXPECT_EQ(offer->download_button()->text(), QStringLiteral("Download"));
    EXPECT_EQ(offer->dismiss_button()->text(), QStringLiteral("Dismiss"));
    EXPECT_NE(offer->findChild<QLabel*>(), nullptr);

    EXPECT_EQ(copy(kIso), QString()) << "the same link twice in a row";
    // Plain text in between does not count as another link; only a different link lets the first
    // one be offered again.
    EXPECT_EQ(copy(QStringLiteral("some text")), QString());
    EXPECT_EQ(copy(kIso), QString()) << "still the last link offered";
    EXPECT_EQ(copy(kZip), kZip);
    EXPECT_EQ(copy(kIso), kIso) << "offered again after another one";
}

TEST_F(ClipboardWatcherTest, WhatIsNotOffered) {
    // Added first, so a later copy of the same link finds it already in the list.
    manager->add("https://example.org/listed.zip", {});
    // Only zip and iso are watched from here on.
    manager->set_setting("watch_clipboard_types", nlohmann::json::array({"zip", "iso"}));
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"a type not watched", QStringLiteral("https://example.org/song.mp3")},
        {"a page", QStringLiteral("https://example.org/download.html")},
        {"a link already in the list", QStringLiteral("https://example.org/listed.zip")},
        {"a link inside a sentence", QStringLiteral("get https://example.org/x.zip now")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(copy(c.text), QString()) << c.what;
    }
    EXPECT_EQ(copy(kIso), kIso) << "the watch works";
}

TEST_F(ClipboardWatcherTest, NothingIsOfferedWhileTheSettingIsOffOrTheProgramHasTheFocus) {
    // With the setting off, a watched link is not offered.
    manager->set_setting("watch_clipboard", false);
    EXPECT_EQ(copy(kIso), QString());

    manager->set_setting("watch_clipboard", true);
    QWidget own_window;
    own_window.show();
    // Activating one of the program's windows makes the next copy count as made inside the
    // program.
    QApplication::setActiveWindow(&own_window);
    EXPECT_EQ(copy(kZip), QString()) << "copied in one of the program's windows";
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(copy(kIso), kIso);
}

TEST_F(ClipboardWatcherTest, DownloadHandsTheLinkOnAndDismissDoesNot) {
    // Counts the emissions of the download signal and keeps their arguments.
    QSignalSpy chosen(watcher.get(), &ui::ClipboardWatcher::download);
    ASSERT_EQ(copy(kZip), kZip);
    watcher->offer()->dismiss_button()->click();
    QApplication::processEvents();
    // Dismiss removes the offer and emits nothing.
    EXPECT_EQ(watcher->offer(), nullptr);
    EXPECT_EQ(chosen.count(), 0);

    ASSERT_EQ(copy(kIso), kIso);
    watcher->offer()->download_button()->click();
    // Download hands the link on once, and the offer goes away afterwards.
    ASSERT_TRUE(pump_until([&] { return chosen.count() == 1; }));
    EXPECT_EQ(chosen.at(0).at(0).toString(), kIso);
    EXPECT_TRUE(pump_until([&] { return watcher->offer() == nullptr; }));
}

}  // namespace
}  // namespace orvex::test
