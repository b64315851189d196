// The About dialog: its identity lines per language and the update flow against a stand-in
// updater.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "core/program/identity.hpp"
#include "dialog_env.hpp"
#include "qt_app.hpp"
#include "ui/about/about_dialog.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {
namespace {

using test::pump_until;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class AboutDialogTest : public testing::ManagerFixture {
  protected:
    // The feed's answer: absent for "up to date", "fail" to fail, else the offered version.
    UpdateOps updates() {
        UpdateOps ops;
        ops.check = [this]() -> std::optional<UpdateOffer> {
            ++checks;
            if (feed == "fail") {
                throw std::runtime_error("no network");
            }
            if (feed.empty()) {
                return std::nullopt;
            }
            UpdateOffer offer;
            offer.version = feed;
            offer.download = [this] {
                ++downloads_made;
                if (!download_error.empty()) {
                    throw std::runtime_error(download_error);
                }
                return sandbox.root() / "setup.exe";
            };
            return offer;
        };
        ops.start_installer = [this](const std::filesystem::path& path) {
            started.push_back(path);
        };
        return ops;
    }

    std::unique_ptr<AboutDialog> open() {
        return std::make_unique<AboutDialog>(*manager, nullptr, updates(), boxes.prompts());
    }

    // Presses the update button and waits until the flow has ended.
    void press_update(AboutDialog& d) {
        d.controls().update->click();
        EXPECT_FALSE(d.controls().update->isEnabled());
        ASSERT_TRUE(pump_until([&] { return d.controls().update->isEnabled(); }));
    }

    std::string feed;
    std::string download_error;
    int checks = 0;
    int downloads_made = 0;
    std::vector<std::filesystem::path> started;
};

TEST_F(AboutDialogTest, IdentityLinesPerLanguage) {
    const struct {
        const char* lang;
        std::string_view publisher;
        const char* version_word;
    } cases[] = {
        {"ar", program::PUBLISHER, "الإصدار"},
        {"en", program::PUBLISHER_EN, "Version"},
        {"fr", program::PUBLISHER_EN, "Version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        i18n::set_lang(c.lang);
        auto d = open();
        const auto& w = d->controls();
        EXPECT_EQ(w.publisher->text(), qs(c.publisher));
        EXPECT_EQ(w.version->text(),
                  QString::fromUtf8(c.version_word) + QStringLiteral(" ") + qs(program::kVersion));
        EXPECT_TRUE(w.title->text().contains(QStringLiteral("#F58A1F")));
        EXPECT_TRUE(w.title->text().contains(QString::fromStdString(i18n::tr("app_title"))));
        EXPECT_TRUE(w.site->text().contains(QStringLiteral("href=\"") + qs(program::SITE) +
                                            QStringLiteral("\"")));
        EXPECT_TRUE(w.site->openExternalLinks());
        EXPECT_FALSE(w.logo->pixmap().isNull());
        EXPECT_EQ(w.logo->pixmap().width(), 300);
    }
}

// The update button is the default button, drawn bold by the theme: its text fits it whole.
TEST_F(AboutDialogTest, TheUpdateButtonHoldsItsBoldText) {
    QApplication& app = test::qt_app();
    for (const char* theme : {"dark", "light"}) {
        for (const char* lang : {"ar", "en", "fr"}) {
            SCOPED_TRACE(std::string(theme) + " " + lang);
            i18n::set_lang(lang);
            app.setStyleSheet(QString::fromStdString(theme::stylesheet(theme)));
            auto d = open();
            d->show();
            QApplication::processEvents();
            QPushButton* button = d->controls().update;
            ASSERT_TRUE(button->isDefault());
            QFont bold = button->font();
            bold.setWeight(QFont::Bold);
            // The theme's padding is 12 px on each side.
            EXPECT_LE(QFontMetrics(bold).horizontalAdvance(button->text()) + 24, button->width());
        }
    }
    app.setStyleSheet(QString());
    i18n::set_lang("en");
}

TEST_F(AboutDialogTest, TheUpdateFlow) {
    const struct {
        const char* name;
        std::string feed;
        std::vector<bool> answers;
        std::string download_error;
        std::vector<std::pair<std::string, QString>> boxes;  // kind, text
        int downloads;
        bool started;
    } cases[] = {
        {"check fails",
         "fail",
         {},
         "",
         {{"warning", QStringLiteral("Could not check for updates")}},
         0,
         false},
        {"up to date",
         "",
         {},
         "",
         {{"information", QStringLiteral("You are on the latest version.")}},
         0,
         false},
        {"newer, answered No",
         "1.2.0",
         {false},
         "",
         {{"question", QStringLiteral("Version 1.2.0 is available. Download and install now?")}},
         0,
         false},
        {"newer, download fails",
         "1.2.0",
         {true},
         "SHA-256 does not match",
         {{"question", QStringLiteral("Version 1.2.0 is available. Download and install now?")},
          {"warning", QStringLiteral("Could not check for updates\nSHA-256 does not match")}},
         1,
         false},
        {"newer, verified",
         "1.2.0",
         {true},
         "",
         {{"question", QStringLiteral("Version 1.2.0 is available. Download and install now?")},
          {"information", QStringLiteral("Update verified (SHA-256). The installer will start.")}},
         1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        feed = c.feed;
        download_error = c.download_error;
        downloads_made = 0;
        started.clear();
        boxes.shown.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        auto d = open();
        press_update(*d);
        // A download started by Yes disables the button again until it reports.
        if (c.downloads > 0) {
            ASSERT_TRUE(pump_until([&] { return boxes.shown.size() == c.boxes.size(); }));
        }
        ASSERT_EQ(boxes.shown.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(boxes.shown[i].kind, c.boxes[i].first);
            EXPECT_EQ(boxes.shown[i].title, QStringLiteral("Check for updates"));
            EXPECT_EQ(boxes.shown[i].text, c.boxes[i].second);
        }
        EXPECT_EQ(downloads_made, c.downloads);
        EXPECT_EQ(started.size(), c.started ? 1u : 0u);
        if (c.started) {
            EXPECT_EQ(started[0], sandbox.root() / "setup.exe");
        }
        EXPECT_TRUE(d->controls().update->isEnabled());
    }
}

// The window keeps the dialog after it closes: a check still running then reports into it.
TEST_F(AboutDialogTest, ACheckGoesOnAfterTheDialogIsClosed) {
    auto d = open();
    d->show();
    d->controls().update->click();
    d->close();
    ASSERT_TRUE(pump_until([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].kind, "information");
}

}  // namespace
}  // namespace orvex::ui
