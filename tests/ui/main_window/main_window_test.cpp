// The main window on real widgets (offscreen) over a real manager: filters, search, counts, the
// refresh rule, selection, the actions and their message boxes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "core/db/database.hpp"
#include "core/i18n/i18n.hpp"
#include "core/utils/format.hpp"
#include "dialog_watch.hpp"
#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/common/ltr.hpp"
#include "ui/details_panel/details_panel.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/main_window/context_entries.hpp"
#include "ui/main_window/notices.hpp"
#include "ui/main_window/tray_icon.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public QtTest {
  protected:
    TempDir samples;
    WindowFixture f{sample_items(samples.path())};

    QLineEdit* search() { return f.window().findChild<QLineEdit*>(QStringLiteral("search")); }
    QListWidget* side() { return f.window().findChild<QListWidget*>(QStringLiteral("side")); }
    ui::Model* model() { return f.window().findChild<ui::Model*>(); }
    void choose_side(int row) { side()->setCurrentRow(row); }
};

TEST_F(MainWindowTest, FiltersAndSearchAgainstCounts) {
    struct Case {
        int side_row;
        QString query;
        std::size_t shown;
    };
    // Rows: all, active, queued, paused, completed, errors, then video, audio, archives,
    // documents, programs, images, other.
    const std::vector<Case> cases{
        {0, {}, 7},
        {1, {}, 0},
        {2, {}, 2},
        {3, {}, 2},
        {4, {}, 1},
        {5, {}, 2},
        {6, {}, 1},
        {7, {}, 1},
        {8, {}, 2},
        {9, {}, 1},
        {10, {}, 1},
        {11, {}, 1},
        {12, {}, 0},
        {0, QStringLiteral("  .ISO "), 1},
        {0, QStringLiteral("VIDEO.example"), 1},  // the link counts too
        {8, QStringLiteral("photos"), 1},
        {0, QStringLiteral("تقرير"), 1},
        {4, QStringLiteral("photos"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side_row);
        SCOPED_TRACE(c.query.toStdString());
        choose_side(c.side_row);
        search()->setText(c.query);
        EXPECT_EQ(f.shown_names().size(), c.shown);
        // Counts ignore the filter and the search; a count of 0 shows the bare label.
        const auto texts = f.side_texts();
        EXPECT_EQ(texts[0], QStringLiteral("All downloads  (7)"));
        EXPECT_EQ(texts[1], QStringLiteral("Active"));
        EXPECT_EQ(texts[5].right(5), QStringLiteral("  (2)"));
        EXPECT_FALSE(texts[12].contains(QLatin1Char('(')));
    }
}

TEST_F(MainWindowTest, RefreshesFromWhatChangedAndResetsOnlyWhenTheVisibleRowsChange) {
    QSignalSpy resets(model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(model(), &QAbstractItemModel::dataChanged);
    // Nothing changed and nothing runs: no table work at all.
    f.window().refresh();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);

    // An event of the manager: the list is read again; the same rows get one signal.
    const auto items = f.manager().snapshot();
    const auto paused = std::find_if(
        items.begin(), items.end(), [](const Item& item) { return item.status == Status::paused; });
    ASSERT_NE(paused, items.end());
    f.manager().resume(paused->id);
    f.window().refresh();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    const auto top_left = changes[0][0].value<QModelIndex>();
    const auto bottom_right = changes[0][1].value<QModelIndex>();
    EXPECT_EQ(top_left.row(), 0);
    EXPECT_EQ(bottom_right.row(), 6);
    EXPECT_EQ(bottom_right.column(), 6);

    f.window().refresh(true);
    EXPECT_EQ(resets.count(), 1);

    // A change of order is a change of the visible list (the window's move forces a refresh).
    const auto first = model()->rows()[0].id;
    f.manager().move_in_queue(first, +1);
    f.window().refresh(true);
    EXPECT_EQ(resets.count(), 2);

    // Nothing visible: nothing signalled.
    choose_side(1);
    changes.clear();
    f.manager().pause(paused->id);
    f.window().refresh();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(MainWindowTest, AHiddenWindowLeavesItsTableForWhenItShows) {
    f.window().hide();
    const auto items = f.manager().snapshot();
    f.manager().remove(items[0].id);
    f.window().refresh();
    EXPECT_EQ(f.shown_names().size(), items.size());  // not read while hidden
    f.window().show();
    EXPECT_EQ(f.shown_names().size(), items.size() - 1);
}

TEST_F(MainWindowTest, SelectionStaysWithTheRowsThatStayVisible) {
    f.select_names({"holiday-photos.zip", "podcast-episode-42.mp3"});
    for (const char* typed : {"h", "ho", "hol"}) {
        search()->setText(QString::fromLatin1(typed));
    }
    EXPECT_EQ(f.shown_names(), std::vector<std::string>{"holiday-photos.zip"});
    EXPECT_EQ(f.selected_names(), std::vector<std::string>{"holiday-photos.zip"});
    search()->clear();
    EXPECT_EQ(f.selected_names(), std::vector<std::string>{"holiday-photos.zip"});
}

TEST(ContextEntries, DependOnTheFirstSelectedItem) {
    struct Case {
        Status status;
        std::string error;
        std::vector<std::string_view> keys;
        ItemKind kind = ItemKind::http;
    };
    const std::vector<Case> cases{
        {Status::queued,
         "",
         {"resume", "pause", "open_folder", "copy_link", "limits", "open_when_done", "move_up",
          "move_down", "", "cancel_dl"}},
        {Status::downloading,
         "",
         {"pause", "open_folder", "copy_link", "limits", "open_when_done", "move_up", "move_down",
          "", "cancel_dl"}},
        {Status::downloading,
         "",
         {"pause", "open_folder", "copy_link", "open_when_done", "move_up", "move_down", "",
          "cancel_dl"},
         ItemKind::video},
        {Status::paused,
         "space:",
         {"resume", "open_folder", "copy_link", "limits", "open_when_done", "move_up", "move_down",
          "", "cancel_dl"}},
        {Status::error,
         "link:HTTP 404",
         {"retry", "refresh_link", "open_folder", "copy_link", "limits", "open_when_done",
          "move_up", "move_down", "", "cancel_dl"}},
        {Status::error,
         "network:reset",
         {"retry", "open_folder", "copy_link", "limits", "open_when_done", "move_up", "move_down",
          "", "cancel_dl"}},
        {Status::completed,
         "",
         {"open_file", "open_folder", "copy_link", "", "remove", "delete_with_file"}},
    };
    for (const Case& c : cases) {
        Item item;
        item.status = c.status;
        item.error = c.error;
        item.kind = c.kind;
        EXPECT_EQ(ui::context_entries(item), c.keys) << status_name(c.status) << " " << c.error;
    }
}

TEST_F(MainWindowTest, ExportPicksTheFormatByTheNameAndNeverLeavesHalfAFile) {
    struct Case {
        const char* name;
        char first_byte;
    };
    for (const Case& c :
         {Case{"h.JSON", '['}, Case{"h.json", '['}, Case{"h.txt", '\xEF'}, Case{"h.csv", '\xEF'}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = f.root() / c.name;
        f.window().export_to(QString::fromStdString(path.string()));
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in);
        EXPECT_EQ(in.get(), static_cast<unsigned char>(c.first_byte));
        ASSERT_FALSE(f.prompts().shown.empty());
        EXPECT_EQ(f.prompts().shown.back().second, QStringLiteral("Exported 7 records"));
    }

    f.prompts().shown.clear();
    const fs::path missing = f.root() / "gone" / "h.csv";
    f.window().export_to(QString::fromStdString(missing.string()));
    ASSERT_EQ(f.prompts().shown.size(), 1u);
    EXPECT_TRUE(f.prompts().shown[0].first.startsWith(QStringLiteral("warning: ")));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(f.root() / "gone"));
}

TEST_F(MainWindowTest, ExportStartsInTheDownloadFolderThenWhereTheLastOneWent) {
    const auto proposed_folder = [&] {
        return fs::path(f.window().export_proposal().toStdString()).parent_path();
    };
    EXPECT_EQ(fs::path(f.window().export_proposal().toStdString()).filename(), "downloads.csv");
    EXPECT_EQ(proposed_folder(), f.downloads());

    const fs::path elsewhere = f.root() / "reports";
    fs::create_directories(elsewhere);
    f.window().export_to(QString::fromStdString((elsewhere / "h.json").string()));
    EXPECT_EQ(proposed_folder(), elsewhere);
    // A failed export is not where the next one starts.
    f.window().export_to(QString::fromStdString((f.root() / "gone" / "h.csv").string()));
    EXPECT_EQ(proposed_folder(), elsewhere);

    // Folders that are gone fall back to the download folder, then to the home folder.
    fs::remove_all(elsewhere);
    EXPECT_EQ(proposed_folder(), f.downloads());
    f.manager().set_setting("default_dir", (f.root() / "missing").string());
    EXPECT_EQ(proposed_folder(), fs::path(QDir::homePath().toStdString()));
}

TEST_F(MainWindowTest, RemoveAsksFirstAndTakesTheWholeSelection) {
    f.select_names({"holiday-photos.zip", "podcast-episode-42.mp3"});
    QAction* remove = f.window().findChild<QAction*>(QStringLiteral("remove"));
    f.prompts().answers = {false};
    remove->trigger();
    ASSERT_EQ(f.prompts().shown.size(), 1u);
    EXPECT_EQ(f.prompts().shown[0].second,
              QStringLiteral("Cancel 2 downloads and delete their partial data?"));
    EXPECT_EQ(f.shown_names().size(), 7u);

    f.prompts().answers = {true};
    remove->trigger();
    const auto names = f.shown_names();
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "holiday-photos.zip"), 0);
}

TEST_F(MainWindowTest, TheQuestionSaysWhatHappensToTheFiles) {
    const auto size = [](std::int64_t bytes) {
        return ui::ltr(QString::fromStdString(fmt_size(static_cast<double>(bytes))));
    };
    const struct {
        std::vector<std::string> selection;
        const char* action;
        QString question;
    } cases[] = {
        {{"debian-12.5.0-amd64-netinst.iso"},
         "remove",
         QStringLiteral("Remove this download from the list? Its file stays on the disk.")},
        {{"holiday-photos.zip"},
         "remove",
         QStringLiteral("Cancel this download and delete its partial data?")},
        {{"holiday-photos.zip", "podcast-episode-42.mp3"},
         "remove",
         QStringLiteral("Cancel 2 downloads and delete their partial data?")},
        {{"debian-12.5.0-amd64-netinst.iso", "holiday-photos.zip"},
         "remove",
         QStringLiteral("Remove 2 downloads from the list? Finished files stay on the disk; the "
                        "partial data of the unfinished ones is deleted.")},
        {{"debian-12.5.0-amd64-netinst.iso"},
         "key_delete_with_file",
         QStringLiteral("Delete this download and its file (%1)?").arg(size(659'554'304))},
        // The finished file whole, the others as far as they came.
        {{"debian-12.5.0-amd64-netinst.iso", "holiday-photos.zip", "wallpaper-4k.png"},
         "key_delete_with_file",
         QStringLiteral("Delete 3 downloads and their files (%1)?")
             .arg(size(659'554'304 + 367'001'600 + 6'291'456))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        f.prompts().shown.clear();
        f.select_names(c.selection);
        f.window().findChild<QAction*>(QString::fromLatin1(c.action))->trigger();
        ASSERT_EQ(f.prompts().shown.size(), 1u);
        EXPECT_EQ(f.prompts().shown[0].second, c.question);
        EXPECT_EQ(f.shown_names().size(), 7u);  // answered No
    }
}

TEST_F(MainWindowTest, RemoveCompletedKeepsTheFiles) {
    const fs::path finished = samples.path() / "debian-12.5.0-amd64-netinst.iso";
    std::ofstream(finished) << "x";
    auto* remove_completed = f.window().findChild<QAction*>(QStringLiteral("remove_completed"));
    ASSERT_NE(remove_completed, nullptr);
    EXPECT_TRUE(remove_completed->isEnabled());
    f.prompts().answers = {true};
    remove_completed->trigger();
    ASSERT_EQ(f.prompts().shown.size(), 1u);
    EXPECT_EQ(f.prompts().shown[0].first, QStringLiteral("question: Remove completed"));
    EXPECT_EQ(f.prompts().shown[0].second,
              QStringLiteral("Remove this download from the list? Its file stays on the disk."));
    EXPECT_EQ(f.shown_names().size(), 6u);
    for (const Item& item : f.manager().snapshot()) {
        EXPECT_NE(item.status, Status::completed) << item.filename;
    }
    EXPECT_TRUE(fs::exists(finished));
    EXPECT_FALSE(remove_completed->isEnabled());
}

// The existence checks run off the GUI thread: each action returns before its answer, which the
// event loop brings.
TEST_F(MainWindowTest, OpenFileAndFolderGoToTheDesktop) {
    QAction* open_folder = f.window().findChild<QAction*>(QStringLiteral("open_folder"));
    open_folder->trigger();  // no selection: the default folder, nothing selected
    ASSERT_EQ(f.desktop().folders.size(), 1u);
    EXPECT_EQ(f.desktop().folders[0], std::make_pair(f.downloads(), false));

    // The finished file is gone: its folder is opened, and opening the file says so.
    f.select_names({"debian-12.5.0-amd64-netinst.iso"});
    const Item finished = model()->rows()[0];
    open_folder->trigger();
    EXPECT_EQ(f.desktop().folders.size(), 1u);
    ASSERT_TRUE(pump_until([&] { return f.desktop().folders.size() == 2; }));
    EXPECT_EQ(f.desktop().folders.back(), std::make_pair(fs::path(finished.dest_dir), true));
    auto* view = f.window().findChild<QTableView*>(QStringLiteral("downloads"));
    Q_EMIT view->doubleClicked(model()->index(0, 0));
    EXPECT_TRUE(f.prompts().shown.empty());
    ASSERT_TRUE(pump_until([&] { return !f.prompts().shown.empty(); }));
    ASSERT_EQ(f.prompts().shown.size(), 1u);
    EXPECT_EQ(f.prompts().shown[0].second, QStringLiteral("The file is no longer there."));
    EXPECT_TRUE(f.desktop().files.empty());

    fs::create_directories(finished.dest_dir);
    std::ofstream(finished.path) << "x";
    Q_EMIT view->doubleClicked(model()->index(0, 0));
    EXPECT_TRUE(f.desktop().files.empty());
    ASSERT_TRUE(pump_until([&] { return !f.desktop().files.empty(); }));
    EXPECT_EQ(f.desktop().files, std::vector<fs::path>{finished.path});
    open_folder->trigger();
    ASSERT_TRUE(pump_until([&] { return f.desktop().folders.size() == 3; }));
    EXPECT_EQ(f.desktop().folders.back(), std::make_pair(fs::path(finished.path), true));
    EXPECT_EQ(f.prompts().shown.size(), 1u);
    fs::remove_all(finished.dest_dir);
}

TEST(ClosingTheWindow, WithoutATrayQuitsWhateverCloseToTraySays) {
    qt_app();
    // Offscreen has no system tray, as GNOME: a hidden window could never be brought back.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    for (const bool close_to_tray : {true, false}) {
        SCOPED_TRACE(close_to_tray);
        WindowFixture f;
        f.manager().set_setting("close_to_tray", close_to_tray);
        QSignalSpy quit(&f.window(), &ui::MainWindow::quit_requested);
        QSignalSpy notified(&f.window().notices(), &ui::Notices::shown);
        f.window().show();
        EXPECT_TRUE(f.window().close());
        EXPECT_FALSE(f.window().isVisible());
        EXPECT_EQ(quit.count(), 1);
        EXPECT_EQ(notified.count(), 0);  // no "running in the background" hint
        // Nothing runs: nothing to ask.
        EXPECT_TRUE(f.prompts().shown.empty());
    }
}

// The More menu's Details entry says whether the panel shows, from the start on: unticked while
// it waits for the first selection, ticked once that opens it, and its next click shuts it.
TEST_F(MainWindowTest, TheDetailsEntryFollowsThePanel) {
    auto* entry = f.window().findChild<QAction*>(QStringLiteral("details"));
    auto* panel = f.window().findChild<ui::DetailsPanel*>();
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(entry->isChecked());
    EXPECT_TRUE(panel->isHidden());
    f.select_names({"debian-12.5.0-amd64-netinst.iso"});
    f.window().refresh();
    EXPECT_TRUE(entry->isChecked());
    EXPECT_FALSE(panel->isHidden());
    entry->trigger();
    EXPECT_FALSE(entry->isChecked());
    EXPECT_TRUE(panel->isHidden());
    entry->trigger();
    EXPECT_TRUE(entry->isChecked());
    EXPECT_FALSE(panel->isHidden());
}

TEST_F(MainWindowTest, QuitIsInTheMoreMenuTheTrayMenuAndOnCtrlQ) {
    auto* quit = f.window().findChild<QAction*>(QStringLiteral("quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* more = f.window().findChild<QToolButton*>(QStringLiteral("more"));
    EXPECT_TRUE(more->menu()->actions().contains(quit));
    EXPECT_TRUE(f.window().tray()->contextMenu()->actions().contains(quit));

    QSignalSpy requested(&f.window(), &ui::MainWindow::quit_requested);
    f.window().show();
    QApplication::setActiveWindow(&f.window());
    QTest::keyClick(&f.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(requested.count(), 1);

    // A language change keeps the one action in both menus.
    i18n::set_lang("fr");
    f.window().retranslate();
    EXPECT_EQ(quit->text(), QStringLiteral("Quitter"));
    EXPECT_TRUE(more->menu()->actions().contains(quit));
    EXPECT_TRUE(f.window().tray()->contextMenu()->actions().contains(quit));
    i18n::set_lang("en");
}

TEST_F(MainWindowTest, TheTrayIconAndItsMenuReachTheWindow) {
    ui::TrayIcon* tray = f.window().tray();
    QStringList texts;
    for (QAction* entry : tray->contextMenu()->actions()) {
        texts << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Show"), QStringLiteral("Add URL"),
                                  QStringLiteral("Pause all"), QStringLiteral("Resume all"),
                                  QStringLiteral("-"), QStringLiteral("Quit")}));
    const auto entry = [&](const char* name) {
        return tray->contextMenu()->findChild<QAction*>(QString::fromLatin1(name));
    };

    // Show, and a click or double click on the icon, bring the hidden window back; the
    // context click only opens the menu.
    const struct {
        const char* what;
        std::function<void()> act;
        bool shows;
    } cases[] = {
        {"Show", [&] { entry("show")->trigger(); }, true},
        {"click", [&] { Q_EMIT tray->activated(QSystemTrayIcon::Trigger); }, true},
        {"double click", [&] { Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick); }, true},
        {"context click", [&] { Q_EMIT tray->activated(QSystemTrayIcon::Context); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.window().hide();
        c.act();
        EXPECT_EQ(f.window().isVisible(), c.shows);
    }
    f.window().show();

    const auto seen = dialog_opened_by([&] { entry("add_url")->trigger(); });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, QStringLiteral("Add download"));

    const auto count = [&](Status status) {
        const std::vector<Item> items = f.manager().snapshot();
        return std::count_if(items.begin(), items.end(),
                             [&](const Item& item) { return item.status == status; });
    };
    ASSERT_GT(count(Status::queued), 0);
    entry("pause_all")->trigger();
    EXPECT_EQ(count(Status::queued), 0);
    ASSERT_GT(count(Status::paused), 0);
    entry("resume_all")->trigger();
    EXPECT_EQ(count(Status::paused), 0);
}

TEST_F(MainWindowTest, TheListIsNamedDownloadsInEachLanguage) {
    auto* view = f.window().findChild<QTableView*>(QStringLiteral("downloads"));
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Downloads"));
    const struct {
        const char* lang;
        QString name;
    } cases[] = {
        {"fr", QStringLiteral("Téléchargements")},
        {"ar", QStringLiteral("التحميلات")},
        {"en", QStringLiteral("Downloads")},
    };
    for (const auto& c : cases) {
        i18n::set_lang(c.lang);
        f.window().retranslate();
        EXPECT_EQ(view->accessibleName(), c.name) << c.lang;
    }
}

// A change the database refuses (a full disk, a read-only file) is shown at the action that made
// it, not lost.
TEST_F(MainWindowTest, AFailedDatabaseWriteIsShownAtTheAction) {
    const auto run_sql = [this](const std::string& sql) {
        Database db(f.root() / "orvexdm.db");
        std::lock_guard guard(db.lock());
        db.prepare(sql).run();
    };
    for (const char* table : {"downloads", "settings"}) {
        for (const char* when : {"INSERT", "UPDATE"}) {
            run_sql(std::string("CREATE TRIGGER full_") + table + "_" + when + " BEFORE " + when +
                    " ON " + table + " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        }
    }
    f.select_names({"holiday-photos.zip"});
    const struct {
        const char* action;
        QString title;
    } cases[] = {
        {"resume", QStringLiteral("warning: Resume")},
        {"pause_all", QStringLiteral("warning: Pause all")},
        {"details", QStringLiteral("warning: Details")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        f.prompts().shown.clear();
        if (std::string_view(c.action) == "details") {
            f.window().show_details(false);  // what the Details entry and a drag shut do
        } else {
            f.window().findChild<QAction*>(QString::fromLatin1(c.action))->trigger();
        }
        ASSERT_EQ(f.prompts().shown.size(), 1u);
        EXPECT_EQ(f.prompts().shown[0].first, c.title);
        EXPECT_EQ(f.prompts().shown[0].second, QStringLiteral("database or disk is full"));
    }
    for (const char* table : {"downloads", "settings"}) {
        for (const char* when : {"INSERT", "UPDATE"}) {
            run_sql(std::string("DROP TRIGGER full_") + table + "_" + when);
        }
    }
}

}  // namespace
}  // namespace orvex::test
