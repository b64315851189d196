// Sorting the downloads table by its columns on a real window: the order of each column, the
// actions acting on the downloads the user selected whatever their rows, the selection kept
// through sorting, filtering and refreshes, and moves in the queue only where the queue shows.
#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/downloads_table/columns.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

class SortingTest : public QtTest {
  protected:
    TempDir samples;
    WindowFixture f{sample_items(samples.path())};

    QTableView* view() { return f.window().findChild<QTableView*>(QStringLiteral("downloads")); }
    QHeaderView* header() { return view()->horizontalHeader(); }
    void sort_by(int column, Qt::SortOrder order) { header()->setSortIndicator(column, order); }

    Item item_named(const std::string& name) {
        for (const Item& item : f.manager().snapshot()) {
            if (item.filename == name) {
                return item;
            }
        }
        ADD_FAILURE() << "no item " << name;
        return {};
    }

    // The entries of the context menu and whether each can be chosen, read while it is open.
    std::vector<std::pair<QString, bool>> context_menu_entries() {
        std::vector<std::pair<QString, bool>> entries;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    entries.emplace_back(action->objectName(), action->isEnabled());
                }
            }
            menu->close();
        });
        Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
        return entries;
    }

    bool move_entries_enabled() {
        const auto entries = context_menu_entries();
        int enabled = 0;
        int found = 0;
        for (const auto& [name, on] : entries) {
            if (name == QStringLiteral("move_up") || name == QStringLiteral("move_down")) {
                ++found;
                enabled += on ? 1 : 0;
            }
        }
        EXPECT_EQ(found, 2);
        EXPECT_TRUE(enabled == 0 || enabled == 2);
        return enabled == 2;
    }
};

TEST_F(SortingTest, EachColumnSortsByTheValueBehindItsText) {
    const std::vector<std::string> queue = f.view_names();
    ASSERT_EQ(queue, f.shown_names());
    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> first;  // the first rows, in this order
    };
    const std::vector<Case> cases{
        {ui::col_name,
         Qt::AscendingOrder,
         {"Conference keynote.mp4", "dataset-2026.tar.gz", "debian-12.5.0-amd64-netinst.iso",
          "holiday-photos.zip", "podcast-episode-42.mp3", "wallpaper-4k.png"}},
        // 2 GiB, 700 MiB, 629 MiB...; the size nobody knows ("?") comes last.
        {ui::col_size,
         Qt::DescendingOrder,
         {"dataset-2026.tar.gz", "holiday-photos.zip", "debian-12.5.0-amd64-netinst.iso",
          "podcast-episode-42.mp3", "wallpaper-4k.png", "تقرير المشروع السنوي.pdf",
          "Conference keynote.mp4"}},
        {ui::col_progress,
         Qt::DescendingOrder,
         {"debian-12.5.0-amd64-netinst.iso", "holiday-photos.zip", "wallpaper-4k.png",
          "تقرير المشروع السنوي.pdf", "dataset-2026.tar.gz"}},
        // Queued, then paused, failed and finished; equals stay in queue order.
        {ui::col_status,
         Qt::AscendingOrder,
         {"podcast-episode-42.mp3", "Conference keynote.mp4", "holiday-photos.zip",
          "wallpaper-4k.png", "تقرير المشروع السنوي.pdf", "dataset-2026.tar.gz",
          "debian-12.5.0-amd64-netinst.iso"}},
        {ui::col_added, Qt::DescendingOrder, {"Conference keynote.mp4", "wallpaper-4k.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        sort_by(c.column, c.order);
        const auto names = f.view_names();
        ASSERT_GE(names.size(), c.first.size());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.first.size()), c.first);
    }
    // A cleared sort shows the queue again.
    sort_by(-1, Qt::AscendingOrder);
    EXPECT_EQ(f.view_names(), queue);
}

TEST_F(SortingTest, ActionsActOnTheSelectedDownloadsNotOnRowNumbers) {
    sort_by(ui::col_name, Qt::DescendingOrder);
    // The top row is the report, the second in the queue.
    ASSERT_EQ(f.view_names().front(), "تقرير المشروع السنوي.pdf");
    ASSERT_NE(f.shown_names().front(), f.view_names().front());

    f.select_names({"holiday-photos.zip"});
    f.window().findChild<QAction*>(QStringLiteral("resume"))->trigger();
    EXPECT_EQ(item_named("holiday-photos.zip").status, Status::queued);
    EXPECT_EQ(item_named("wallpaper-4k.png").status, Status::paused);

    f.window().refresh(true);
    f.select_names({"podcast-episode-42.mp3"});
    f.window().findChild<QAction*>(QStringLiteral("pause"))->trigger();
    EXPECT_EQ(item_named("podcast-episode-42.mp3").status, Status::paused);
    EXPECT_EQ(item_named("Conference keynote.mp4").status, Status::queued);

    f.select_names({"wallpaper-4k.png", "dataset-2026.tar.gz"});
    f.prompts().answers = {true};
    f.window().findChild<QAction*>(QStringLiteral("remove"))->trigger();
    auto left = f.view_names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"Conference keynote.mp4", "debian-12.5.0-amd64-netinst.iso",
                                        "holiday-photos.zip", "podcast-episode-42.mp3",
                                        "تقرير المشروع السنوي.pdf"}));
}

TEST_F(SortingTest, TheSelectionSurvivesSortingFilteringAndRefreshes) {
    const std::vector<std::string> chosen{"holiday-photos.zip", "podcast-episode-42.mp3"};
    f.select_names(chosen);
    for (const int column : std::vector<int>{ui::col_name, ui::col_size, ui::col_status, -1}) {
        SCOPED_TRACE(column);
        sort_by(column, Qt::DescendingOrder);
        EXPECT_EQ(f.selected_names(), chosen);
        f.window().refresh(true);
        EXPECT_EQ(f.selected_names(), chosen);
    }
    sort_by(ui::col_size, Qt::AscendingOrder);
    auto* side = f.window().findChild<QListWidget*>(QStringLiteral("side"));
    side->setCurrentRow(3);  // paused
    EXPECT_EQ(f.selected_names(), std::vector<std::string>{"holiday-photos.zip"});
    side->setCurrentRow(0);
    f.manager().resume(item_named("wallpaper-4k.png").id);  // an event: the list is read again
    f.window().refresh();
    EXPECT_EQ(f.selected_names(), std::vector<std::string>{"holiday-photos.zip"});
}

TEST_F(SortingTest, MovesInTheQueueOnlyWhileTheWholeQueueShows) {
    f.select_names({"holiday-photos.zip"});
    EXPECT_TRUE(move_entries_enabled());

    sort_by(ui::col_added, Qt::AscendingOrder);
    EXPECT_FALSE(move_entries_enabled());
    sort_by(-1, Qt::AscendingOrder);
    EXPECT_TRUE(move_entries_enabled());

    auto* search = f.window().findChild<QLineEdit*>(QStringLiteral("search"));
    search->setText(QStringLiteral("photos"));
    EXPECT_FALSE(move_entries_enabled());
    search->clear();

    auto* side = f.window().findChild<QListWidget*>(QStringLiteral("side"));
    side->setCurrentRow(3);  // paused
    EXPECT_FALSE(move_entries_enabled());
    side->setCurrentRow(0);

    // In the queue shown whole, a move takes the download one place up.
    const auto before = f.view_names();
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QStringLiteral("move_up")) {
                menu->close();
                action->trigger();
                return;
            }
        }
        menu->close();
    });
    Q_EMIT view()->customContextMenuRequested(QPoint(5, 5));
    const auto after = f.view_names();
    const auto at = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_EQ(at(after, "holiday-photos.zip"), at(before, "holiday-photos.zip") - 1);
}

}  // namespace
}  // namespace orvex::test
