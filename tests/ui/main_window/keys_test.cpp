// The window's keyboard shortcuts and dropped links, on a real window (offscreen) over a real
// manager: each key does its action where it should and nothing where a text field owns it, the
// keys are shown in menus and tool tips, and drops open the Add dialog with every link.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "core/i18n/i18n.hpp"
#include "dialog_watch.hpp"
#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/dialogs/add_dialog.hpp"
#include "ui/main_window/clipboard_watcher.hpp"
#include "ui/main_window/link_offer.hpp"
#include "ui/main_window/shortcuts.hpp"
#include "ui/main_window/shortcuts_dialog.hpp"
#include "ui/main_window/tray_icon.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

class KeysTest : public QtTest {
  protected:
    KeysTest() {
        QApplication::clipboard()->clear();
        QApplication::setActiveWindow(&f.window());
    }

    TempDir samples;
    WindowFixture f{sample_items(samples.path())};

    QTableView* view() { return f.window().findChild<QTableView*>(QStringLiteral("downloads")); }
    QLineEdit* search() { return f.window().findChild<QLineEdit*>(QStringLiteral("search")); }

    Status status_of(const std::string& name) {
        for (const Item& item : f.manager().snapshot()) {
            if (item.filename == name) {
                return item.status;
            }
        }
        ADD_FAILURE() << "no item " << name;
        return Status::error;
    }
};

TEST_F(KeysTest, EachKeyOpensItsDialog) {
    const QString link_a = QStringLiteral("https://127.0.0.1:9/a.iso");
    const QString link_b = QStringLiteral("https://127.0.0.1:9/b.iso");
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString clipboard;
        bool in_search;  // the key pressed in the search field instead of the table
        QString title;   // empty: no dialog opens
        QString links;   // the Add dialog's links
    } cases[] = {
        {"add URL", Qt::Key_N, Qt::ControlModifier, {}, false, QStringLiteral("Add download"), {}},
        {"video",
         Qt::Key_N,
         Qt::ControlModifier | Qt::ShiftModifier,
         {},
         false,
         QStringLiteral("Download video or audio"),
         {}},
        {"settings", Qt::Key_Comma, Qt::ControlModifier, {}, false, QStringLiteral("Settings"), {}},
        {"F1", Qt::Key_F1, Qt::NoModifier, {}, false, QStringLiteral("Keyboard shortcuts"), {}},
        {"Ctrl+?",
         Qt::Key_Question,
         Qt::ControlModifier,
         {},
         false,
         QStringLiteral("Keyboard shortcuts"),
         {}},
        {"paste links", Qt::Key_V, Qt::ControlModifier,
         QStringLiteral("get ") + link_a + QStringLiteral(" and\n") + link_b, false,
         QStringLiteral("Add download"), link_a + u'\n' + link_b},
        {"paste without links",
         Qt::Key_V,
         Qt::ControlModifier,
         QStringLiteral("no link here"),
         false,
         {},
         {}},
        {"paste in the search field", Qt::Key_V, Qt::ControlModifier, link_a, true, {}, {}},
        {"add URL from the search field",
         Qt::Key_N,
         Qt::ControlModifier,
         {},
         true,
         QStringLiteral("Add download"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->setText(c.clipboard);
        search()->clear();
        // A closed dialog leaves no window active, as a desktop would not.
        QApplication::setActiveWindow(&f.window());
        QWidget* target = c.in_search ? static_cast<QWidget*>(search()) : view();
        target->setFocus();
        const auto seen = dialog_opened_by([&] { QTest::keyClick(target, c.key, c.modifiers); });
        if (c.title.isEmpty()) {
            EXPECT_FALSE(seen.has_value()) << seen->title.toStdString();
        } else {
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->title, c.title);
            EXPECT_EQ(seen->links, c.links);
        }
    }
    // The search field keeps its own paste.
    QApplication::clipboard()->setText(link_a);
    QApplication::setActiveWindow(&f.window());
    search()->clear();
    search()->setFocus();
    QTest::keyClick(search(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(search()->text(), link_a);
}

TEST_F(KeysTest, KeysActOnTheSelection) {
    const fs::path finished = samples.path() / "debian-12.5.0-amd64-netinst.iso";
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> selection;
        bool in_search;
        std::function<void()> check;
    } cases[] = {
        {"Space resumes a paused download",
         Qt::Key_Space,
         Qt::NoModifier,
         {"holiday-photos.zip"},
         false,
         [&] { EXPECT_EQ(status_of("holiday-photos.zip"), Status::queued); }},
        {"Space pauses it again",
         Qt::Key_Space,
         Qt::NoModifier,
         {"holiday-photos.zip"},
         false,
         [&] { EXPECT_EQ(status_of("holiday-photos.zip"), Status::paused); }},
        {"Space pauses a mixed selection",
         Qt::Key_Space,
         Qt::NoModifier,
         {"wallpaper-4k.png", "podcast-episode-42.mp3"},
         false,
         [&] {
             EXPECT_EQ(status_of("wallpaper-4k.png"), Status::paused);
             EXPECT_EQ(status_of("podcast-episode-42.mp3"), Status::paused);
         }},
        {"Space in the search field types",
         Qt::Key_Space,
         Qt::NoModifier,
         {"holiday-photos.zip"},
         true,
         [&] {
             EXPECT_EQ(status_of("holiday-photos.zip"), Status::paused);
             EXPECT_EQ(search()->text(), QStringLiteral(" "));
         }},
        {"Delete asks to remove",
         Qt::Key_Delete,
         Qt::NoModifier,
         {"holiday-photos.zip"},
         false,
         [&] {
             ASSERT_EQ(f.prompts().shown.size(), 1u);
             EXPECT_EQ(f.prompts().shown[0].first, QStringLiteral("question: Remove"));
         }},
        {"Shift+Delete asks to delete the files",
         Qt::Key_Delete,
         Qt::ShiftModifier,
         {"debian-12.5.0-amd64-netinst.iso"},
         false,
         [&] {
             ASSERT_EQ(f.prompts().shown.size(), 1u);
             EXPECT_EQ(f.prompts().shown[0].first,
                       QStringLiteral("question: Delete including the file"));
         }},
        {"Delete in the search field edits it",
         Qt::Key_Delete,
         Qt::NoModifier,
         {"holiday-photos.zip"},
         true,
         [&] { EXPECT_TRUE(f.prompts().shown.empty()); }},
        {"Enter opens a finished file",
         Qt::Key_Return,
         Qt::NoModifier,
         {"debian-12.5.0-amd64-netinst.iso"},
         false,
         [&] {
             ASSERT_TRUE(pump_until([&] { return !f.desktop().files.empty(); }));
             EXPECT_EQ(f.desktop().files, std::vector<fs::path>{finished});
         }},
        {"Enter in the search field opens nothing",
         Qt::Key_Return,
         Qt::NoModifier,
         {"debian-12.5.0-amd64-netinst.iso"},
         true,
         [&] {
             pump_until([] { return false; }, std::chrono::milliseconds(200));
             EXPECT_TRUE(f.desktop().files.empty());
         }},
        {"Ctrl+A selects every row",
         Qt::Key_A,
         Qt::ControlModifier,
         {"holiday-photos.zip"},
         false,
         [&] { EXPECT_EQ(f.selected_names().size(), 7u); }},
        {"Ctrl+F goes to the search field",
         Qt::Key_F,
         Qt::ControlModifier,
         {},
         false,
         [&] { EXPECT_TRUE(search()->hasFocus()); }},
    };
    fs::create_directories(finished.parent_path());
    std::ofstream(finished) << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.window().refresh(true);
        f.prompts().shown.clear();
        f.desktop().files.clear();
        search()->clear();
        f.select_names(c.selection);
        QWidget* target = c.in_search ? static_cast<QWidget*>(search()) : view();
        target->setFocus();
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, c.key, c.modifiers);
        c.check();
    }
}

TEST_F(KeysTest, KeysAreShownInMenusToolTipsAndTheirList) {
    EXPECT_EQ(f.window().findChild<QAction*>(QStringLiteral("add_url"))->toolTip(),
              QStringLiteral("Add URL (\u200ECtrl+N)"));
    EXPECT_EQ(f.window().findChild<QAction*>(QStringLiteral("remove"))->toolTip(),
              QStringLiteral("Remove (\u200EDel)"));
    EXPECT_EQ(f.window().findChild<QAction*>(QStringLiteral("resume"))->toolTip(),
              QStringLiteral("Resume"));
    QMenu* tray = f.window().tray()->contextMenu();
    for (QAction* entry : tray->actions()) {
        if (entry->objectName() == QStringLiteral("add_url")) {
            EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        }
    }

    // The context menu of a finished download shows Enter, Delete and Shift+Delete.
    f.select_names({"debian-12.5.0-amd64-netinst.iso"});
    std::map<QString, QKeySequence> shown;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions()) {
            shown[entry->objectName()] = entry->shortcut();
        }
        menu->close();
    });
    Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(shown[QStringLiteral("open_file")], QKeySequence(Qt::Key_Return));
    EXPECT_EQ(shown[QStringLiteral("remove")], QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(shown[QStringLiteral("delete_with_file")], QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    // The list names every shortcut, in the current language.
    i18n::set_lang("fr");
    ui::ShortcutsDialog list(&f.window());
    ASSERT_EQ(list.table()->rowCount(), static_cast<int>(ui::shortcuts().size()));
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Raccourcis clavier"));
    EXPECT_EQ(list.table()->accessibleName(), QStringLiteral("Raccourcis clavier"));
    bool help_listed = false;
    for (int row = 0; row < list.table()->rowCount(); ++row) {
        EXPECT_FALSE(list.table()->item(row, 0)->text().isEmpty());
        if (list.table()->item(row, 1)->text() == QStringLiteral("Tout sélectionner")) {
            EXPECT_EQ(list.table()->item(row, 0)->text(), QStringLiteral("\u200ECtrl+A"));
        }
        help_listed = help_listed || list.table()->item(row, 0)->text() ==
                                         QStringLiteral("\u200EF1 / \u200ECtrl+?");
    }
    EXPECT_TRUE(help_listed);
    i18n::set_lang("en");
}

TEST_F(KeysTest, DroppedLinksOpenTheAddDialogWithEveryLink) {
    const QString a = QStringLiteral("https://127.0.0.1:9/a.iso");
    const QString b = QStringLiteral("http://127.0.0.1:9/b.zip");
    const fs::path list = samples.path() / "links.TXT";
    std::ofstream(list) << "# mirrors\n"
                        << a.toStdString() << "\n\n  " << b.toStdString()
                        << "  \nftp://127.0.0.1/c\n";
    const fs::path other = samples.path() / "links.csv";
    std::ofstream(other) << a.toStdString() << "\n";
    const struct {
        const char* what;
        QList<QUrl> urls;
        QString text;
        QString links;  // empty: the drop is refused and no dialog opens
    } cases[] = {
        {"a link", {QUrl(a)}, a, a},
        {"two links", {QUrl(a), QUrl(b)}, {}, a + u'\n' + b},
        {"text with links",
         {},
         QStringLiteral("see ") + b + QStringLiteral(", or ") + a + u'.',
         b + u'\n' + a},
        {"a text file of links",
         {QUrl::fromLocalFile(QString::fromStdString(list.string()))},
         {},
         a + u'\n' + b},
        {"a file of another kind",
         {QUrl::fromLocalFile(QString::fromStdString(other.string()))},
         {},
         {}},
        {"text without links", {}, QStringLiteral("hello"), {}},
        {"an ftp link", {QUrl(QStringLiteral("ftp://127.0.0.1/c"))}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        if (!c.urls.isEmpty()) {
            data.setUrls(c.urls);
        }
        if (!c.text.isEmpty()) {
            data.setText(c.text);
        }
        const QPoint at = view()->viewport()->mapTo(&f.window(), QPoint(20, 20));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.window(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        const auto seen = dialog_opened_by([&] { QApplication::sendEvent(&f.window(), &drop); });
        if (c.links.isEmpty()) {
            EXPECT_FALSE(seen.has_value());
            EXPECT_FALSE(drop.isAccepted());
        } else {
            EXPECT_TRUE(enter.isAccepted());
            ASSERT_TRUE(seen.has_value());
            EXPECT_EQ(seen->title, QStringLiteral("Add download"));
            EXPECT_EQ(seen->links, c.links);
        }
    }
}

// A link copied in another program, offered in the notice: Download opens the Add dialog with it.
TEST_F(KeysTest, DownloadInTheClipboardNoticeOpensTheAddDialog) {
    const QString link = QStringLiteral("https://127.0.0.1:9/offered.iso");
    f.manager().set_setting("watch_clipboard", true);
    QApplication::setActiveWindow(nullptr);
    QApplication::clipboard()->setText(link);
    QApplication::processEvents();
    ui::LinkOffer* offer = f.window().clipboard_watcher()->offer();
    ASSERT_NE(offer, nullptr);
    const auto seen = dialog_opened_by([&] {
        offer->download_button()->click();
        QApplication::processEvents();
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, QStringLiteral("Add download"));
    EXPECT_EQ(seen->links, link);
}

}  // namespace
}  // namespace orvex::test
