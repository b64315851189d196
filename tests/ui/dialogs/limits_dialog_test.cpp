// "Speed limit and connections…": the values of a download in the list, changed at any time.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "dialog_env.hpp"
#include "ui/dialogs/limit_fields.hpp"
#include "ui/dialogs/limits_dialog.hpp"

namespace orvex::ui {
namespace {

// Runs the dialog against the real manager from the shared fixture, whose boxes record any message
// box shown.
class LimitsDialogTest : public testing::ManagerFixture {
  protected:
    // Adds a download that is not started, so it stays paused and its connections and limit read
    // back unchanged.
    Item add_paused(const std::string& url, int connections) {
        AddOptions o;
        o.start = false;
        o.connections = connections;
        return manager->add(url, o);
    }
};

TEST_F(LimitsDialogTest, ShowsTheFirstDownloadsValuesAndOkGivesThemToEverySelected) {
    const Item first = add_paused("http://127.0.0.1:1/a.bin", 3);
    const Item second = add_paused("http://127.0.0.1:1/b.bin", 8);
    // Only the speed limit is set here; a null connections value leaves the first download's 3 as
    // it is.
    manager->set_limits(
        first.id, {.connections = std::nullopt, .speed_limit = 1000});  // no whole number of KB/s

    // Given two downloads, the dialog shows the first one's values; the second one's 8 connections
    // appear nowhere.
    LimitsDialog dialog(*manager, {first.id, second.id}, nullptr, boxes.prompts());
    LimitFields& fields = *dialog.fields();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Speed limit and connections…"));
    EXPECT_EQ(fields.connections()->value(), 3);
    EXPECT_EQ(fields.speed_limit()->value(), 1);  // rounded up: never looser than it is
    // Every field has a name for assistive technology.
    EXPECT_EQ(fields.connections()->accessibleName(), QStringLiteral("Connections"));
    EXPECT_EQ(fields.speed_limit()->accessibleName(),
              QStringLiteral("Speed limit (KB/s, 0 = unlimited)"));

    // The field counts KB/s, so 250 is stored as 250 * 1024 = 256000 bytes per second.
    fields.connections()->setValue(12);
    fields.speed_limit()->setValue(250);
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK writes the same values to both selected downloads, so the second goes from 8 to 12
    // connections. Neither download is started by it.
    for (const Item& item : items()) {
        EXPECT_EQ(item.connections, 12) << item.url;
        EXPECT_EQ(speed_limit_of(item), 250 * 1024) << item.url;
        EXPECT_EQ(item.status, Status::paused) << item.url;
    }
    // A successful OK shows no message box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LimitsDialogTest, CancelChangesNothingAndZeroLiftsTheLimit) {
    const Item item = add_paused("http://127.0.0.1:1/c.bin", 4);
    manager->set_limits(item.id, {.connections = std::nullopt, .speed_limit = 512 * 1024});
    {
        LimitsDialog dialog(*manager, {item.id}, nullptr, boxes.prompts());
        dialog.fields()->speed_limit()->setValue(1);
        dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
    }
    EXPECT_EQ(speed_limit_of(items().at(0)), 512 * 1024);

    LimitsDialog dialog(*manager, {item.id}, nullptr, boxes.prompts());
    // 512 * 1024 bytes per second is a whole number of KB/s, so it shows as exactly 512.
    EXPECT_EQ(dialog.fields()->speed_limit()->value(), 512);
    dialog.fields()->speed_limit()->setValue(0);
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    // A zero limit removes the speed_limit entry rather than storing 0. The untouched connections
    // field writes back the 4 it showed.
    EXPECT_FALSE(items().at(0).extra->contains("speed_limit"));
    EXPECT_EQ(items().at(0).connections, 4);
}

}  // namespace
}  // namespace orvex::ui
