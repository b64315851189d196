// The details panel inside a real window over a real manager and the fixture server: it opens at
// the first selection, follows the selection, shows the running download's pieces and a paused
// one's stored pieces, keeps each download's speed history, empties when the item goes, fits a
// 1280 px window in every language, and keeps its visibility and height in the settings.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/i18n/i18n.hpp"
#include "fixture_server.hpp"
#include "qt_test.hpp"
#include "resume_files.hpp"
#include "shown_text.hpp"
#include "ui/details_panel/connections_view.hpp"
#include "ui/details_panel/details_panel.hpp"
#include "ui/details_panel/elided_label.hpp"
#include "ui/details_panel/facts_view.hpp"
#include "ui/details_panel/piece_map_widget.hpp"
#include "ui/details_panel/speed_graph_widget.hpp"
#include "ui/dialogs/limit_fields.hpp"
#include "ui/dialogs/limits_dialog.hpp"
#include "ui/theme/theme.hpp"
#include "window_fixture.hpp"
#include "window_pictures.hpp"

namespace orvex::test {
namespace {

bool has_kind(const ui::PieceMapLayout& layout, ui::ByteKind kind) {
    for (const ui::ByteSpan& span : layout.spans) {
        if (span.kind == kind) {
            return true;
        }
    }
    return false;
}

class DetailsPanelWindowTest : public QtTest {
  protected:
    DetailsPanelWindowTest() {
        FileOptions slow;
        slow.bytes_per_second = 256 * 1024;  // slow enough to watch, over 4 connections
        server.add_file("/big.bin", 8 * 1024 * 1024, 5, slow);
        server.add_file("/small.bin", 64 * 1024, 6);
        f.window().show();
        f.manager().start();
    }

    ui::DetailsPanel& panel() { return *f.window().details(); }

    std::int64_t add(const std::string& path, const std::string& sha256 = {}) {
        AddOptions options;
        options.connections = 4;
        options.sha256 = sha256;
        options.filename = path.substr(1);
        return f.manager().add(server.url(path), options).id;
    }

    FixtureServer server;
    WindowFixture f;
};

// The panel opens by itself at the first selection unless the user has shown or hidden it: an
// explicit choice is kept from one start to the next.
TEST_F(DetailsPanelWindowTest, OpensAtTheFirstSelectionUntilTheUserChooses) {
    add("/small.bin");
    f.window().refresh(true);
    auto* entry = f.window().findChild<QAction*>(QStringLiteral("details"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(panel().isHidden());
    EXPECT_FALSE(entry->isChecked());

    f.select_names({"small.bin"});
    f.window().refresh();
    EXPECT_FALSE(panel().isHidden());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_TRUE(f.manager().setting("details_visible").is_null());  // not the user's choice
    EXPECT_GT(f.window().findChild<QSplitter*>(QStringLiteral("table_split"))->sizes().value(1), 0);

    // Once open it stays open when the selection goes.
    f.select_names({});
    f.window().refresh();
    EXPECT_FALSE(panel().isHidden());

    ui::UpdateOps update;
    update.check = [] { return std::optional<ui::UpdateOffer>(); };
    const struct {
        const char* name;
        nlohmann::json choice;
        bool shown_at_start;
        bool shown_after_selection;
    } cases[] = {
        {"no choice yet", nullptr, false, true},
        {"hidden by the user", false, false, false},
        {"shown by the user", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.manager().set_setting("details_visible", c.choice);
        ui::MainWindow window(
            f.manager(), [] {}, ui::DesktopOps{}, update);
        window.show();
        window.refresh(true);
        EXPECT_EQ(!window.details()->isHidden(), c.shown_at_start);
        auto* view = window.findChild<QTableView*>(QStringLiteral("downloads"));
        view->selectRow(0);
        window.refresh();
        EXPECT_EQ(!window.details()->isHidden(), c.shown_after_selection);
        EXPECT_EQ(f.manager().setting("details_visible"), c.choice);
    }
}

// A paused segmented download is drawn from the pieces its metadata records, not as one block.
TEST_F(DetailsPanelWindowTest, APausedSegmentedDownloadShowsItsStoredPieces) {
    constexpr std::int64_t kSize = 8 * 1024 * 1024;
    AddOptions options;
    options.connections = 4;
    options.filename = "paused.bin";
    options.start = false;
    const Item item = f.manager().add(server.url("/big.bin"), options);
    ASSERT_TRUE(write_paused_run(item, kSize));
    f.window().refresh(true);
    f.select_names({"paused.bin"});
    f.window().refresh();
    ASSERT_TRUE(pump_until([&] {
        f.window().refresh();
        return panel().piece_map()->piece_layout().spans.size() > 2;
    }));
    const ui::PieceMapLayout& layout = panel().piece_map()->piece_layout();
    EXPECT_EQ(layout.total, kSize);
    // Done and missing bytes alternate as the pieces lie; nothing is being fetched.
    const auto done_after_missing = std::adjacent_find(
        layout.spans.begin(), layout.spans.end(), [](const ui::ByteSpan& a, const ui::ByteSpan& b) {
            return a.kind == ui::ByteKind::missing && b.kind == ui::ByteKind::done;
        });
    EXPECT_NE(done_after_missing, layout.spans.end());
    EXPECT_FALSE(has_kind(layout, ui::ByteKind::active));
    EXPECT_EQ(panel().connections()->table()->rowCount(), 0);
}

// Every running download's speed is sampled whether it is shown or not; a download's history
// survives another selection and goes with its item.
TEST_F(DetailsPanelWindowTest, EachDownloadKeepsItsOwnSpeedHistory) {
    const std::int64_t big = add("/big.bin");
    server.add_file("/big2.bin", 8 * 1024 * 1024, 7, [] {
        FileOptions slow;
        slow.bytes_per_second = 256 * 1024;
        return slow;
    }());
    const std::int64_t second = add("/big2.bin");
    f.window().refresh(true);
    f.select_names({"big.bin"});
    ASSERT_TRUE(pump_until([&] {
        const auto ids = panel().speed_history_ids();
        return std::find(ids.begin(), ids.end(), big) != ids.end() &&
               std::find(ids.begin(), ids.end(), second) != ids.end() &&
               panel().graph()->samples().size() > 4;
    }));
    f.select_names({"big2.bin"});
    f.window().refresh();
    const std::size_t shown_before = panel().graph()->samples().size();
    EXPECT_GT(shown_before, 4u);  // the other download's history, taken while it was not shown

    f.select_names({"big.bin"});
    f.window().refresh();
    EXPECT_GT(panel().graph()->samples().size(), 4u);

    f.prompts().answers.push_back(true);
    f.window().findChild<QAction*>(QStringLiteral("remove"))->trigger();
    f.window().refresh();
    const auto ids = panel().speed_history_ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), big), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), second), ids.end());
}

TEST_F(DetailsPanelWindowTest, FollowsTheSelectionAndEmptiesWhenTheItemIsRemoved) {
    const std::string digest(64, 'a');
    const std::int64_t big = add("/big.bin", digest);
    const std::int64_t small = add("/small.bin");
    f.window().refresh(true);
    ASSERT_FALSE(panel().shown_id());
    EXPECT_EQ(panel().title()->text(), QStringLiteral("No download selected"));

    f.select_names({"big.bin"});
    f.window().refresh();
    EXPECT_EQ(panel().shown_id(), big);
    EXPECT_EQ(panel().title()->text(), QStringLiteral("big.bin"));
    EXPECT_EQ(panel().facts()->value_of("link"), QString::fromStdString(server.url("/big.bin")));
    EXPECT_EQ(panel().facts()->value_of("expected_sha256"), QString::fromStdString(digest));
    EXPECT_TRUE(panel().facts()->value_of("quality").isEmpty());  // not a video

    // While it runs, the engine's copy of its pieces reaches the map and the connections.
    ASSERT_TRUE(pump_until([&] {
        const ui::PieceMapLayout& layout = panel().piece_map()->piece_layout();
        return layout.spans.size() > 2 && has_kind(layout, ui::ByteKind::active) &&
               panel().connections()->table()->rowCount() > 0;
    }));
    EXPECT_EQ(panel().piece_map()->piece_layout().total, 8 * 1024 * 1024);
    EXPECT_LE(panel().connections()->table()->rowCount(), 4);

    f.select_names({"small.bin"});
    f.window().refresh();
    EXPECT_EQ(panel().shown_id(), small);
    EXPECT_EQ(panel().facts()->value_of("link"), QString::fromStdString(server.url("/small.bin")));
    EXPECT_TRUE(panel().facts()->value_of("expected_sha256").isEmpty());

    // Removed through the toolbar, as the user would (the question answered Yes).
    f.select_names({"big.bin"});
    f.window().refresh();
    ASSERT_EQ(panel().shown_id(), big);
    f.prompts().answers.push_back(true);
    f.window().findChild<QAction*>(QStringLiteral("remove"))->trigger();
    ASSERT_EQ(f.shown_names(), std::vector<std::string>{"small.bin"});
    EXPECT_FALSE(panel().shown_id());
    EXPECT_EQ(panel().title()->text(), QStringLiteral("No download selected"));
    EXPECT_TRUE(panel().facts()->value_of("link").isEmpty());
    EXPECT_EQ(panel().piece_map()->piece_layout().total, 0);
    EXPECT_EQ(panel().connections()->table()->rowCount(), 0);
}

TEST_F(DetailsPanelWindowTest, VisibilityAndHeightAreKeptInTheSettings) {
    f.window().show_details(false);
    EXPECT_TRUE(panel().isHidden());
    EXPECT_EQ(f.manager().setting("details_visible"), false);
    f.window().show_details(true);
    EXPECT_FALSE(panel().isHidden());
    EXPECT_EQ(f.manager().setting("details_visible"), true);

    // A window opened later takes the stored height.
    f.manager().set_setting("details_height", 180);
    ui::UpdateOps update;
    update.check = [] { return std::optional<ui::UpdateOffer>(); };
    ui::MainWindow second(
        f.manager(), [] {}, ui::DesktopOps{}, update);
    second.show();
    ASSERT_TRUE(pump_until([&] { return second.details()->height() > 0; }));
    EXPECT_EQ(second.details()->height(), 180);

    // And a panel that was hidden stays hidden in the next window.
    f.manager().set_setting("details_visible", false);
    ui::MainWindow third(
        f.manager(), [] {}, ui::DesktopOps{}, update);
    third.show();
    EXPECT_TRUE(third.details()->isHidden());
}

TEST_F(DetailsPanelWindowTest, ControlsCarryAccessibleNames) {
    const std::int64_t id = add("/small.bin");
    f.window().refresh(true);
    f.select_names({"small.bin"});
    f.window().refresh();
    ASSERT_EQ(panel().shown_id(), id);
    EXPECT_EQ(panel().piece_map()->accessibleName(), QStringLiteral("Pieces"));
    EXPECT_EQ(panel().connections()->table()->accessibleName(), QStringLiteral("Connections"));
    EXPECT_EQ(panel().facts()->copy_button()->accessibleName(), QStringLiteral("Copy link"));
    EXPECT_EQ(panel().accessibleName(), QStringLiteral("Details"));
    EXPECT_EQ(panel().graph()->accessibleName(), QStringLiteral("Speed over the last 2 minutes"));
    // With nothing selected the graph shows the whole program's speed.
    f.select_names({});
    f.window().refresh();
    EXPECT_EQ(panel().graph()->accessibleName(), QStringLiteral("Total speed of all downloads"));
}

// "Speed limit and connections…" in the panel changes the download shown while it runs; a
// finished download has nothing to limit.
TEST_F(DetailsPanelWindowTest, TheLimitsButtonChangesTheShownDownloadWhileItRuns) {
    const std::int64_t id = add("/big.bin");
    f.window().refresh(true);
    f.select_names({"big.bin"});
    ASSERT_TRUE(pump_until([&] {
        f.window().refresh();
        return f.manager().find(id)->status == Status::downloading;
    }));
    QPushButton* button = panel().limits_button();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Speed limit and connections…"));

    bool answered = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<ui::LimitsDialog*>(w);
            if (dialog != nullptr && dialog->isVisible()) {
                EXPECT_EQ(dialog->fields()->connections()->value(), 4);
                dialog->fields()->connections()->setValue(2);
                dialog->fields()->speed_limit()->setValue(100);
                dialog->buttons()->button(QDialogButtonBox::Ok)->click();
                answered = true;
            }
        }
    });
    button->click();
    ASSERT_TRUE(answered);
    const Item item = *f.manager().find(id);
    EXPECT_EQ(item.connections, 2);
    EXPECT_EQ(speed_limit_of(item), 100 * 1024);
    EXPECT_EQ(item.status, Status::downloading);  // no restart

    const std::int64_t done = add("/small.bin");
    ASSERT_TRUE(pump_until([&] { return f.manager().find(done)->status == Status::completed; }));
    f.window().refresh(true);
    f.select_names({"small.bin"});
    f.window().refresh();
    EXPECT_FALSE(button->isVisible());
}

// At 1280 px the panel needs no horizontal scroll bar in any language: the connections share the
// panel's width with their headers whole, ranges read in size units, and long facts are
// shortened with "…" while times stay whole.
class DetailsPanelLooks : public DetailsPanelWindowTest,
                          public ::testing::WithParamInterface<Look> {
  protected:
    ~DetailsPanelLooks() override {
        qApp->setStyleSheet(QString());
        QApplication::setLayoutDirection(Qt::LeftToRight);
        i18n::set_lang("en");
    }
};

TEST_P(DetailsPanelLooks, FitsA1280PixelWindow) {
    AddOptions options;
    options.connections = 4;
    options.filename = "ubuntu-24.04-desktop-amd64-with-a-rather-long-name.iso";
    options.sha256 = std::string(64, 'c');
    options.dest_dir = (f.downloads() / "a folder with a long name" / "and another one").string();
    const std::string link = server.url("/big.bin") + "?token=" + std::string(120, 'x');
    f.manager().add(link, options);
    show_in(f, GetParam());
    f.window().resize(1280, 800);
    f.window().refresh(true);
    f.select_names({*options.filename});
    QTableWidget* connections = panel().connections()->table();
    ASSERT_TRUE(pump_until([&] { return connections->rowCount() > 0; }));
    QApplication::processEvents();

    EXPECT_FALSE(connections->horizontalScrollBar()->isVisible());
    EXPECT_LE(panel().minimumSizeHint().width(), panel().width());
    QHeaderView* header = connections->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
    // "1.0 – 2.0 MB": a size unit, the exact bytes in the tool tip.
    const QString range = connections->item(0, 0)->text();
    const QString last_byte = connections->item(0, 0)
                                  ->toolTip()
                                  .section(QStringLiteral(" \u2013 "), 1)
                                  .remove(QChar(0x200E));
    EXPECT_GT(last_byte.toLongLong(), 0) << last_byte.toStdString();
    EXPECT_FALSE(range.contains(last_byte)) << range.toStdString();
    EXPECT_TRUE(range.contains(QStringLiteral(" \u2013 "))) << range.toStdString();
    EXPECT_TRUE(range.endsWith(QStringLiteral("B"))) << range.toStdString();
    EXPECT_TRUE(connections->item(0, 1)->text().endsWith(QStringLiteral("B")));

    const auto value = [&](const char* key) {
        return panel().facts()->findChild<ui::ElidedLabel*>(QStringLiteral("fact_") +
                                                            QLatin1String(key));
    };
    for (const char* key : {"link", "destination"}) {
        SCOPED_TRACE(key);
        const ui::ElidedLabel* label = value(key);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().contains(QChar(0x2026)));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        EXPECT_EQ(shown_text(label->toolTip()), label->full_text());
    }
    EXPECT_EQ(value("link")->full_text(), QString::fromStdString(link));
    const ui::ElidedLabel* added = value("col_added");
    EXPECT_FALSE(added->elided());
    EXPECT_LE(added->fontMetrics().horizontalAdvance(added->text()), added->width());
}

INSTANTIATE_TEST_SUITE_P(Looks, DetailsPanelLooks,
                         ::testing::Values(Look{"dark", "ar"}, Look{"light", "en"},
                                           Look{"dark", "fr"}),
                         [](const auto& info) {
                             return std::string(info.param.theme) + "_" + info.param.language;
                         });

// Links, paths and server messages are shown, and tool-tipped, as they are written.
TEST(FactsViewTest, OutsideTextIsNeverReadAsMarkup) {
    qt_app();
    i18n::set_lang("en");
    Item item;
    item.url = "http://x/<b>bold</b><img src=\"http://x/p.png\">";
    item.path = "/home/u/<i>a</i>  &amp; b.bin";
    item.error = "nonesuch:<h1>Server</h1> said no";
    item.status = Status::error;
    ui::FactsView facts;
    facts.show_item(&item);
    const struct {
        const char* key;
        QString text;
    } cases[] = {
        {"link", QString::fromStdString(item.url)},
        {"destination", QString::fromStdString(item.path)},
        {"error", QStringLiteral("An error occurred: <h1>Server</h1> said no")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto* label =
            facts.findChild<QLabel*>(QStringLiteral("fact_") + QLatin1String(c.key));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(facts.value_of(c.key), c.text);
        EXPECT_EQ(shown_text(label->toolTip()), c.text);
    }
}

}  // namespace
}  // namespace orvex::test
