// The details panel inside a real window over a real manager and the fixture server: it follows
// the selection, shows the running download's pieces, empties when the item goes, and keeps its
// visibility and height in the settings.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/i18n/i18n.hpp"
#include "fixture_server.hpp"
#include "qt_test.hpp"
#include "shown_text.hpp"
#include "ui/details_panel/connections_view.hpp"
#include "ui/details_panel/details_panel.hpp"
#include "ui/details_panel/facts_view.hpp"
#include "ui/details_panel/piece_map_widget.hpp"
#include "ui/details_panel/speed_graph_widget.hpp"
#include "window_fixture.hpp"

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
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(shown_text(label->toolTip()), c.text);
    }
}

}  // namespace
}  // namespace orvex::test
