// The program's wiring around its window, on a real window (offscreen): a language or theme
// change restyles everything, instance messages open the right dialog, and the start-up update
// check shows a notice only for a newer version.
#include <functional>
#include <optional>
#include <stdexcept>

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include "app/shell/app.hpp"
#include "app/shell/update_at_start.hpp"
#include "dialog_watch.hpp"
#include "qt_test.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/notices.hpp"
#include "window_fixture.hpp"

namespace orvex::test {
namespace {

class WindowWiringTest : public QtTest {
  protected:
    ~WindowWiringTest() override {
        f.manager().set_setting("language", "en");
        app::restyle(f.manager(), nullptr);
    }

    WindowFixture f;
};

TEST_F(WindowWiringTest, ALanguageChangeTurnsTheWholeWindowAndBack) {
    QAction* settings = f.window().findChild<QAction*>(QStringLiteral("settings"));
    const QString english = settings->text();
    f.manager().set_setting("language", "ar");
    app::restyle(f.manager(), &f.window());
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(f.window().layoutDirection(), Qt::RightToLeft);
    const QString arabic = settings->text();
    EXPECT_EQ(arabic, ui::text_of("settings"));
    EXPECT_NE(arabic, english);
    EXPECT_EQ(f.window().windowTitle(), ui::text_of("app_title"));

    f.manager().set_setting("language", "fr");
    app::restyle(f.manager(), &f.window());
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(f.window().layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(settings->text(), ui::text_of("settings"));
    EXPECT_NE(settings->text(), english);
    EXPECT_NE(settings->text(), arabic);
}

TEST_F(WindowWiringTest, AThemeChangeRestylesTheProgram) {
    f.manager().set_setting("theme", "dark");
    app::restyle(f.manager(), &f.window());
    const QString dark = qApp->styleSheet();
    f.manager().set_setting("theme", "light");
    app::restyle(f.manager(), &f.window());
    EXPECT_FALSE(dark.isEmpty());
    EXPECT_NE(qApp->styleSheet(), dark);
}

TEST_F(WindowWiringTest, InstanceMessagesOpenTheirDialogWithTheLink) {
    const struct {
        nlohmann::json message;
        const char* title_key;  // the dialog's title; none: no dialog
        QString link;
    } cases[] = {
        {{{"cmd", "add"}, {"url", "http://127.0.0.1:9/file.zip"}},
         "add_title",
         QStringLiteral("http://127.0.0.1:9/file.zip")},
        // A closed port: the dialog reads the page at once, and nothing leaves this machine.
        {{{"cmd", "video"}, {"url", "http://127.0.0.1:9/watch?v=1"}},
         "video_title",
         QStringLiteral("http://127.0.0.1:9/watch?v=1")},
        {{{"cmd", "show"}, {"url", ""}}, nullptr, {}},
        {{{"cmd", "format-disk"}, {"url", "http://127.0.0.1:9/x"}}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        const auto seen = dialog_opened_by([&] { app::on_message(f.window(), c.message); });
        if (c.title_key == nullptr) {
            EXPECT_FALSE(seen.has_value()) << seen->title.toStdString();
            continue;
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->title, ui::text_of(c.title_key));
        EXPECT_EQ(seen->links, c.link);
    }
    EXPECT_THROW(app::on_message(f.window(), nlohmann::json::array({"add"})), std::exception);
}

TEST_F(WindowWiringTest, TheStartUpCheckNotifiesOnlyOfANewerVersion) {
    const QString title = ui::text_of("check_update");
    const struct {
        const char* name;
        std::function<std::optional<ui::UpdateOffer>()> check;
        bool notified;
    } cases[] = {
        {"newer",
         [] {
             return std::optional<ui::UpdateOffer>(ui::UpdateOffer{"9.9.9", {}});
         },
         true},
        {"up to date", [] { return std::optional<ui::UpdateOffer>(); }, false},
        {"feed fails",
         []() -> std::optional<ui::UpdateOffer> { throw std::runtime_error("no network"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.desktop().notices.clear();
        std::vector<std::pair<QString, QString>> shown;
        const auto connection = QObject::connect(
            &f.window().notices(), &ui::Notices::shown,
            [&](const QString& t, const QString& text) { shown.emplace_back(t, text); });
        ui::UpdateOps update;
        update.check = c.check;
        const auto call = app::check_updates_at_start(f.window(), update);
        ASSERT_TRUE(pump_until([&] { return !call->pending(); }));
        QApplication::processEvents();
        QObject::disconnect(connection);
        if (!c.notified) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, title);
        EXPECT_TRUE(shown[0].second.contains(QStringLiteral("9.9.9")))
            << shown[0].second.toStdString();
    }
}

}  // namespace
}  // namespace orvex::test
