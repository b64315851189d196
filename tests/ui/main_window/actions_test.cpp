// The window's actions on a real window (offscreen) over a real manager: the toolbar's pause and
// resume on the selection, pause all and resume all, each entry of the context menu, and the
// status bar's figures.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "core/utils/format.hpp"
#include "fixture_server.hpp"
#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/texts.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Maps each download's file name to its status in the manager's current snapshot; the samples'
// names are distinct, so none overwrites another.
std::map<std::string, Status> statuses(Manager& manager) {
    std::map<std::string, Status> by_name;
    for (const Item& item : manager.snapshot()) {
        by_name[item.filename] = item.status;
    }
    return by_name;
}

// The result points into `items`, so callers keep the snapshot in a local for as long as they use
// it. It is null when no item has the name.
const Item* find_named(const std::vector<Item>& items, const std::string& name) {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const Item& item) { return item.filename == name; });
    return it == items.end() ? nullptr : &*it;
}

// Where the download named `name` stands in the queue.
std::ptrdiff_t queue_place(WindowFixture& f, const std::string& name) {
    // A name that is not shown yields the count of rows, one past the last place.
    const auto names = f.shown_names();
    return std::find(names.begin(), names.end(), name) - names.begin();
}

QTableView* table(WindowFixture& f) {
    return f.window().findChild<QTableView*>(QStringLiteral("downloads"));
}

QAction* action(WindowFixture& f, const char* name) {
    return f.window().findChild<QAction*>(QString::fromLatin1(name));
}

// Opens the table's context menu over the first selected row, as a right click does, and
// triggers its entry `key` while the menu is up. Returns the menu's entry names and whether
// `key` was there and enabled.
struct MenuSeen {
    std::vector<std::string> entries;
    bool triggered = false;
};

// Without a selected row no menu is opened and nothing is triggered.
MenuSeen choose_in_context_menu(WindowFixture& f, const std::string& key) {
    MenuSeen seen;
    QTableView* view = table(f);
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return seen;
    }
    QTimer watcher;
    watcher.setInterval(0);
    // Polls for the popup while the menu is up. Stopping at the first menu found keeps the entries
    // from being read and triggered twice.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        watcher.stop();
        for (QAction* entry : menu->actions()) {
            if (entry->isSeparator()) {
                continue;
            }
            seen.entries.push_back(entry->objectName().toStdString());
            // A disabled entry is still listed, so a failure message shows what was offered.
            if (entry->objectName().toStdString() == key && entry->isEnabled()) {
                entry->trigger();
                seen.triggered = true;
            }
        }
        menu->close();
    });
    watcher.start();
    // Emitting the signal at the centre of the first selected row's rectangle does what a right
    // click on that row would.
    Q_EMIT view->customContextMenuRequested(view->visualRect(rows.first()).center());
    return seen;
}

// samples is declared before f, so the download folder exists when the window is built and is
// removed only after the window is gone.
class ActionsTest : public QtTest {
  protected:
    TempDir samples;
    WindowFixture f{sample_items(samples.path())};
};

TEST_F(ActionsTest, ToolbarPauseAndResumeActOnTheSelectionAlone) {
    const auto before = statuses(f.manager());
    action(f, "pause")->trigger();  // nothing selected: nothing changes
    EXPECT_EQ(statuses(f.manager()), before);

    // One of the two is already paused and the other queued, so pausing changes only the queued
    // one.
    f.select_names({"holiday-photos.zip", "podcast-episode-42.mp3"});
    action(f, "pause")->trigger();
    auto after = statuses(f.manager());
    EXPECT_EQ(after["podcast-episode-42.mp3"], Status::paused);
    EXPECT_EQ(after["holiday-photos.zip"], Status::paused);
    EXPECT_EQ(after["Conference keynote.mp4"], Status::queued);  // not selected

    action(f, "resume")->trigger();
    after = statuses(f.manager());
    EXPECT_EQ(after["podcast-episode-42.mp3"], Status::queued);
    EXPECT_EQ(after["holiday-photos.zip"], Status::queued);
    EXPECT_EQ(after["wallpaper-4k.png"], Status::paused);  // not selected
    // Resumed by hand, a download no longer waits for the start time it had.
    const auto items = f.manager().snapshot();
    // The podcast had a start time until it was resumed; the keynote was not touched and keeps its
    // own.
    EXPECT_FALSE(find_named(items, "podcast-episode-42.mp3")->scheduled_at.has_value());
    EXPECT_TRUE(find_named(items, "Conference keynote.mp4")->scheduled_at.has_value());
}

TEST_F(ActionsTest, PauseAllAndResumeAllLeaveFinishedDownloadsAlone) {
    // Pause all leaves no queued download, the scheduled keynote included.
    action(f, "pause_all")->trigger();
    auto after = statuses(f.manager());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const auto& entry) { return entry.second == Status::queued; }),
              0);
    EXPECT_EQ(after["Conference keynote.mp4"], Status::paused);
    EXPECT_EQ(after["dataset-2026.tar.gz"], Status::error);  // a failure is not paused
    EXPECT_EQ(after["debian-12.5.0-amd64-netinst.iso"], Status::completed);

    // Resume all queues every unfinished download, the two failures included, and clears their
    // error texts. Only the finished one stays completed.
    action(f, "resume_all")->trigger();
    after = statuses(f.manager());
    for (const auto& [name, status] : after) {
        SCOPED_TRACE(name);
        EXPECT_EQ(status,
                  name == "debian-12.5.0-amd64-netinst.iso" ? Status::completed : Status::queued);
    }
    for (const Item& item : f.manager().snapshot()) {
        EXPECT_TRUE(item.status == Status::completed || item.error.empty()) << item.filename;
    }
}

// Each entry of the context menu, triggered from the menu itself on the row it is offered for.
TEST_F(ActionsTest, EachContextMenuEntryDoesItsJob) {
    // The finished sample's own file, at the path make gives it.
    const fs::path finished = samples.path() / "debian-12.5.0-amd64-netinst.iso";
    const struct {
        std::string row;
        std::string entry;
        std::deque<bool> answers;  // to the questions the entry asks
        std::function<void(WindowFixture&)> check;
    } cases[] = {
        {"debian-12.5.0-amd64-netinst.iso",
         "open_file",
         {},
         [&](WindowFixture& w) {
             // The desktop calls are waited for, as they need not happen within the trigger
             // itself.
             ASSERT_TRUE(pump_until([&] { return !w.desktop().files.empty(); }));
             EXPECT_EQ(w.desktop().files.front(), finished);
         }},
        {"holiday-photos.zip",
         "open_folder",
         {},
         [&](WindowFixture& w) {
             ASSERT_TRUE(pump_until([&] { return !w.desktop().folders.empty(); }));
             // The holiday archive's folder is the one opened, with select set.
             EXPECT_EQ(w.desktop().folders.front(), std::make_pair(samples.path(), true));
         }},
        {"holiday-photos.zip",
         "resume",
         {},
         [](WindowFixture& w) {
             EXPECT_EQ(statuses(w.manager())["holiday-photos.zip"], Status::queued);
         }},
        {"dataset-2026.tar.gz",
         "retry",
         {},
         [](WindowFixture& w) {
             const auto items = w.manager().snapshot();
             const Item* item = find_named(items, "dataset-2026.tar.gz");
             EXPECT_EQ(item->status, Status::queued);
             // A retry also clears the failure's text.
             EXPECT_EQ(item->error, "");
         }},
        {"podcast-episode-42.mp3",
         "pause",
         {},
         [](WindowFixture& w) {
             EXPECT_EQ(statuses(w.manager())["podcast-episode-42.mp3"], Status::paused);
         }},
        {"wallpaper-4k.png",
         "copy_link",
         {},
         [](WindowFixture&) {
             EXPECT_EQ(QApplication::clipboard()->text(),
                       QStringLiteral("https://downloads.example.org/files/wallpaper-4k.png"));
         }},
        {"holiday-photos.zip",
         "move_up",
         {},
         [](WindowFixture& w) {
             // Holiday photos sits at place 4 and the dataset at place 3, so moving up puts it
             // ahead.
             EXPECT_LT(queue_place(w, "holiday-photos.zip"), queue_place(w, "dataset-2026.tar.gz"));
         }},
        {"holiday-photos.zip",
         "move_down",
         {},
         [](WindowFixture& w) {
             // Moving down puts it after the podcast, which had the next place, 5.
             EXPECT_GT(queue_place(w, "holiday-photos.zip"),
                       queue_place(w, "podcast-episode-42.mp3"));
         }},
        {"wallpaper-4k.png",
         "cancel_dl",
         {true},
         [](WindowFixture& w) {
             // Cancelling asks one question, answered Yes, and removes the download from the list.
             EXPECT_EQ(w.prompts().shown.size(), 1u);
             EXPECT_FALSE(statuses(w.manager()).contains("wallpaper-4k.png"));
         }},
        {"debian-12.5.0-amd64-netinst.iso",
         "remove",
         {true},
         [&](WindowFixture& w) {
             EXPECT_FALSE(statuses(w.manager()).contains("debian-12.5.0-amd64-netinst.iso"));
             // Removing only forgets the download; its file stays on disk.
             EXPECT_TRUE(fs::exists(finished));
         }},
        {"debian-12.5.0-amd64-netinst.iso",
         "delete_with_file",
         {true},
         [&](WindowFixture& w) {
             EXPECT_FALSE(statuses(w.manager()).contains("debian-12.5.0-amd64-netinst.iso"));
             // This entry deletes the file as well.
             EXPECT_FALSE(fs::exists(finished));
         }},
    };
    // Each case gets a fresh fixture over the samples, so a removal or a move does not carry into
    // the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row + " / " + c.entry);
        // The file is written anew because the delete case removes it, while the open and remove
        // cases expect it.
        std::ofstream(finished) << "finished";
        WindowFixture w{sample_items(samples.path())};
        w.select_names({c.row});
        // The answers are set before the menu opens, so the entry's question finds them.
        w.prompts().answers = c.answers;
        const MenuSeen seen = choose_in_context_menu(w, c.entry);
        // On failure, the names the menu offered are printed.
        ASSERT_TRUE(seen.triggered) << "offered: " << testing::PrintToString(seen.entries);
        c.check(w);
    }
}

// "Open when done" is a switch for every selected download, on and off again.
TEST_F(ActionsTest, OpenWhenDoneTogglesForEverySelectedDownload) {
    const std::vector<std::string> chosen{"holiday-photos.zip", "podcast-episode-42.mp3"};
    const auto opens = [&](const std::string& name) {
        const auto items = f.manager().snapshot();
        // True only when the item's extra data holds the flag set to true.
        return find_named(items, name)->extra["open_when_done"] == true;
    };
    f.select_names(chosen);
    ASSERT_TRUE(choose_in_context_menu(f, "open_when_done").triggered);
    EXPECT_TRUE(opens(chosen[0]));
    EXPECT_TRUE(opens(chosen[1]));
    EXPECT_FALSE(opens("wallpaper-4k.png"));
    // Refreshes the window, then selects the same two rows again before the second toggle.
    f.window().refresh(true);
    f.select_names(chosen);
    ASSERT_TRUE(choose_in_context_menu(f, "open_when_done").triggered);
    EXPECT_FALSE(opens(chosen[0]));
    EXPECT_FALSE(opens(chosen[1]));
}

// The speed, the counts, the traffic and the free space, as the status bar shows them.
TEST_F(ActionsTest, StatusBarShowsTheCountsTheTrafficAndTheFreeSpace) {
    const auto label = [&](const char* name) {
        return f.window().findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    // The podcast and the keynote are the two queued samples.
    const QString queued = QStringLiteral("2 ") + ui::text_of("queue_n");
    EXPECT_TRUE(label("lbl_speed").contains(queued)) << label("lbl_speed").toStdString();
    // After pause all, the count must reach zero; the check waits on the window's updates.
    action(f, "pause_all")->trigger();
    ASSERT_TRUE(pump_until([&] {
        return label("lbl_speed").contains(QStringLiteral("0 ") + ui::text_of("queue_n"));
    })) << label("lbl_speed").toStdString();

    // The free space of the download folder comes from a probe off the GUI thread.
    ASSERT_TRUE(pump_until([&] { return !label("lbl_free").endsWith(QChar(0x2026)); }))
        << label("lbl_free").toStdString();
    // Once measured, the text starts with the translated free label.
    EXPECT_TRUE(label("lbl_free").startsWith(ui::text_of("free") + QStringLiteral(": ")));

    // A finished download counts in the session's and the day's traffic.
    FixtureServer server;
    server.add_file("/done.bin", 256 * 1024, 3);
    // The manager is started so the new download runs; the queued samples wait for tomorrow and
    // stay put.
    f.manager().start();
    AddOptions options;
    options.connections = 1;
    f.manager().add(server.url("/done.bin"), options);
    // The expected size is formatted the way the status bar formats it, through fmt_size and ltr.
    const QString bytes = ui::ltr(QString::fromStdString(fmt_size(256.0 * 1024)));
    ASSERT_TRUE(pump_until([&] {
        return label("lbl_traffic").contains(ui::text_of("session") + QStringLiteral(": ") + bytes);
    })) << label("lbl_traffic").toStdString();
    EXPECT_TRUE(label("lbl_traffic").contains(ui::text_of("today") + QStringLiteral(": ") + bytes))
        << label("lbl_traffic").toStdString();
}

// A write that finds no room is shown until a later write succeeds; nothing waits to be asked.
TEST_F(ActionsTest, TheStatusBarSaysWhileTheListCouldNotBeSaved) {
    // Opens a second connection to the manager's database file and runs one statement under that
    // connection's lock.
    const auto run_sql = [this](const std::string& sql) {
        Database db(f.root() / "orvexdm.db");
        std::lock_guard guard(db.lock());
        db.prepare(sql).run();
    };
    auto* unsaved = f.window().findChild<QLabel*>(QStringLiteral("lbl_unsaved"));
    ASSERT_NE(unsaved, nullptr);
    EXPECT_TRUE(unsaved->isHidden());

    // Every update of the downloads table now fails with the disk-full message, as a write that
    // finds no room would.
    run_sql(
        "CREATE TRIGGER full BEFORE UPDATE ON downloads "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    f.select_names({"holiday-photos.zip"});
    action(f, "resume")->trigger();
    // The refresh brings the failed write into the status bar.
    f.window().refresh(true);
    EXPECT_FALSE(unsaved->isHidden());
    EXPECT_TRUE(unsaved->text().contains(ui::text_of("list_unsaved")));

    run_sql("DROP TRIGGER full");
    // With the trigger gone the next change is saved, and the label hides again.
    action(f, "pause")->trigger();
    f.window().refresh(true);
    EXPECT_TRUE(unsaved->isHidden());
    // After a restart the list is read from disk, where the last saved change, the pause, is what
    // remains.
    f.restart();
    EXPECT_EQ(statuses(f.manager())["holiday-photos.zip"], Status::paused);
}

}  // namespace
}  // namespace orvex::test
