// The window's layout across two starts of the program on the same data folder: its size, the
// table's column widths, order and sort, the sidebar's filter and the details panel's height.
#include <QHeaderView>
#include <QListWidget>
#include <QSplitter>
#include <QTableView>

#include <gtest/gtest.h>

#include "qt_test.hpp"
#include "sample_items.hpp"
#include "temp_dir.hpp"
#include "ui/details_panel/details_panel.hpp"
#include "ui/downloads_table/columns.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

class LayoutTest : public QtTest {
  protected:
    TempDir samples;
    WindowFixture f{sample_items(samples.path())};

    QHeaderView* header() {
        return f.window().findChild<QTableView*>(QStringLiteral("downloads"))->horizontalHeader();
    }
    QListWidget* side() { return f.window().findChild<QListWidget*>(QStringLiteral("side")); }
    QSplitter* table_split() {
        return f.window().findChild<QSplitter*>(QStringLiteral("table_split"));
    }
};

TEST_F(LayoutTest, TheLayoutIsKeptForTheNextStart) {
    // The first start: the defaults.
    EXPECT_EQ(f.window().size(), QSize(1180, 680));
    EXPECT_EQ(header()->sortIndicatorSection(), -1);
    EXPECT_EQ(side()->currentRow(), 0);
    EXPECT_EQ(header()->sectionSize(ui::col_size), 90);

    f.window().resize(760, 520);
    header()->resizeSection(ui::col_size, 133);
    header()->resizeSection(ui::col_added, 151);
    header()->moveSection(header()->visualIndex(ui::col_status), 1);
    header()->setSortIndicator(ui::col_size, Qt::DescendingOrder);
    side()->setCurrentRow(8);       // archives
    f.window().show_details(true);  // the user's choice (⋯ → Details), kept like the rest
    ASSERT_TRUE(pump_until([&] { return f.window().details()->height() > 0; }));
    const int details_height = 170;
    table_split()->setSizes({table_split()->height() - details_height, details_height});
    Q_EMIT table_split()->splitterMoved(table_split()->height() - details_height, 1);
    const std::vector<std::string> shown = f.view_names();
    ASSERT_EQ(shown.size(), 2u);

    f.restart();
    ASSERT_TRUE(pump_until([&] { return f.window().details()->height() > 0; }));
    EXPECT_EQ(f.window().size(), QSize(760, 520));
    EXPECT_EQ(header()->sectionSize(ui::col_size), 133);
    EXPECT_EQ(header()->sectionSize(ui::col_added), 151);
    EXPECT_EQ(header()->visualIndex(ui::col_status), 1);
    EXPECT_EQ(header()->logicalIndex(0), ui::col_name);
    EXPECT_EQ(header()->sortIndicatorSection(), ui::col_size);
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(side()->currentRow(), 8);
    EXPECT_EQ(f.view_names(), shown);
    EXPECT_EQ(f.window().details()->height(), details_height);

    // Back to the queue order and every download: so it is at the start after.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    side()->setCurrentRow(0);
    f.restart();
    EXPECT_EQ(header()->sortIndicatorSection(), -1);
    EXPECT_EQ(side()->currentRow(), 0);
    EXPECT_EQ(f.view_names(), f.shown_names());
}

TEST_F(LayoutTest, AStoredLayoutThatMakesNoSenseIsLeftAside) {
    f.manager().set_setting("window_geometry", "not a geometry");
    f.manager().set_setting(
        "table_columns",
        {{"widths", {1, 2}}, {"order", {0, 0, 1, 2, 3, 4, 5}}, {"sort", 12}, {"descending", true}});
    f.manager().set_setting("side_filter", {{"kind", "cat"}, {"key", "spreadsheets"}});
    f.restart();
    EXPECT_EQ(f.window().size(), QSize(1180, 680));
    EXPECT_EQ(header()->sectionSize(ui::col_size), 90);
    for (int column = 0; column < header()->count(); ++column) {
        EXPECT_EQ(header()->visualIndex(column), column);
    }
    EXPECT_EQ(header()->sortIndicatorSection(), -1);
    EXPECT_EQ(side()->currentRow(), 0);
    EXPECT_EQ(f.view_names().size(), 7u);
}

}  // namespace
}  // namespace orvex::test
