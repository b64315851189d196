// The Settings dialog against a real manager, with the desktop's operations stood in for.
#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>

#include "core/log/log_capture.hpp"
#include "core/paths/paths.hpp"
#include "dialog_env.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/remote_control_page.hpp"
#include "ui/dialogs/settings_dialog.hpp"
#include "ui/dialogs/when_done_tab.hpp"

namespace orvex::ui {
namespace {

using nlohmann::json;

// Every key that OK writes. Tests compare the stored keys with this set exactly, so a key the
// dialog starts or stops writing must be changed here too.
const std::set<std::string> kWrittenKeys = {"language",
                                            "theme",
                                            "notify",
                                            "close_to_tray",
                                            "resume_on_start",
                                            "default_dir",
                                            "use_category_dirs",
                                            "dirs",
                                            "connections",
                                            "max_concurrent",
                                            "speed_limit_kbps",
                                            "eco_mode",
                                            "min_free_mb",
                                            "max_retries",
                                            "proxy",
                                            "schedule_enabled",
                                            "schedule_start",
                                            "schedule_stop",
                                            "when_all_done",
                                            "done_program",
                                            "done_args",
                                            "watch_clipboard",
                                            "watch_clipboard_types",
                                            "rpc_enabled",
                                            "rpc_port",
                                            "rpc_listen_all",
                                            "use_netrc",
                                            "ca_file"};

// Opens the Settings dialog on the fixture's real manager. Message boxes are recorded in boxes,
// and the desktop operations are answered from the fields below.
class SettingsDialogTest : public testing::ManagerFixture {
  protected:
    // The desktop as the test sets it up; records the switches asked for.
    DesktopOps desktop() {
        DesktopOps ops;
        ops.is_autostart = [this] { return autostart; };
        // The requested state is recorded before the failure is thrown. So a failed switch still
        // appears in switches, while autostart keeps its old value.
        ops.set_autostart = [this](bool on) {
            switches.push_back(on);
            if (autostart_fails) {
                throw std::runtime_error("cannot write the autostart entry");
            }
            autostart = on;
        };
        // The extension folder is a path inside the sandbox, so the row's text can be compared
        // with it.
        ops.extension_dir = [this] { return sandbox.root() / "extension"; };
        ops.open_folder = [this](const std::filesystem::path& path, bool select) {
            opened.emplace_back(path, select);
        };
        ops.open_file = [](const std::filesystem::path&) {};
        return ops;
    }

    // Each call builds a fresh dialog that reads the manager's settings as they are at that
    // moment.
    std::unique_ptr<SettingsDialog> open() {
        return std::make_unique<SettingsDialog>(*manager, nullptr, desktop(), boxes.prompts());
    }
    // Clicking the OK button goes through the dialog's own accept path, with its checks and
    // message boxes.
    static void press_ok(SettingsDialog& d) {
        d.controls().buttons->button(QDialogButtonBox::Ok)->click();
    }

    // The autostart state the desktop reports; only a successful switch changes it.
    bool autostart = false;
    // When true, set_autostart throws after recording the request.
    bool autostart_fails = false;
    std::vector<bool> switches;
    std::vector<std::pair<std::filesystem::path, bool>> opened;
};

TEST_F(SettingsDialogTest, SevenTabsInOrder) {
    auto d = open();
    const QTabWidget* tabs = d->controls().tabs;
    ASSERT_EQ(tabs->count(), 7);
    // "&&" shows one "&"; a single one would mark a shortcut key and vanish.
    const char* titles[] = {"General",   "Folders", "Speed && resources", "Schedule",
                            "When done", "Browser", "Remote control"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(titles[i]));
    }
}

// Stored values outside a field's range are clamped: connections to 1 to 32, max_concurrent to at
// most 20, the speed limit to 0 to 1000000 KB/s and retries to at most 50. A value already in
// range, such as 2048 MB free, is shown as stored.
TEST_F(SettingsDialogTest, StoredNumbersAreShownAndStoredWithinTheirRanges) {
    const struct {
        const char* key;
        json stored;
        int shown;
        // A pointer to a Controls member, so that one loop can read any of the spin boxes.
        QSpinBox* SettingsDialog::Controls::*box;
    } cases[] = {
        {"connections", 64, 32, &SettingsDialog::Controls::connections},
        {"connections", 0, 1, &SettingsDialog::Controls::connections},
        {"max_concurrent", 99, 20, &SettingsDialog::Controls::max_concurrent},
        {"speed_limit_kbps", -5, 0, &SettingsDialog::Controls::speed_limit},
        {"speed_limit_kbps", 5'000'000'000LL, 1'000'000, &SettingsDialog::Controls::speed_limit},
        {"min_free_mb", 2048, 2048, &SettingsDialog::Controls::min_free},
        {"max_retries", 51, 50, &SettingsDialog::Controls::retries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.dump());
        manager->set_setting(c.key, c.stored);
        auto d = open();
        EXPECT_EQ((d->controls().*c.box)->value(), c.shown);
        // OK writes back the clamped value the box shows, not the value stored before, so 64
        // connections becomes 32.
        press_ok(*d);
        EXPECT_EQ(manager->setting(c.key), json(c.shown));
    }
}

// With nothing stored, OK still writes every key, each with the value the manager gave before the
// dialog opened.
TEST_F(SettingsDialogTest, OkWithoutChangesWritesEveryKeyAndKeepsTheLook) {
    clear_stored_settings();
    const Settings before = manager->settings();
    auto d = open();
    press_ok(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->changed_look());
    EXPECT_EQ(stored_setting_keys(), kWrittenKeys);
    for (const std::string& key : kWrittenKeys) {
        // The proxy is checked on its own, because OK stores it as an empty string whatever value
        // it had before.
        if (key != "proxy") {
            EXPECT_EQ(manager->setting(key), before.at(key)) << key;
        }
    }
    EXPECT_EQ(manager->setting("proxy"), json(""));
    // OK calls set_autostart even when the box was left alone, here with the unchecked state.
    EXPECT_EQ(switches, std::vector<bool>{false});
}

// Changes made before Cancel are dropped: no key is stored, the speed limit stays at its default
// of 0, and set_autostart is never called.
TEST_F(SettingsDialogTest, CancelWritesNothingAndLeavesAutostartAlone) {
    clear_stored_settings();
    auto d = open();
    d->controls().theme->setCurrentIndex(1);
    d->controls().speed_limit->setValue(300);
    d->controls().autostart->setChecked(true);
    d->controls().buttons->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(stored_setting_keys().empty());
    EXPECT_EQ(manager->setting("speed_limit_kbps"), json(0));
    EXPECT_TRUE(switches.empty());
}

// Only a new theme or a new language makes changed_look true; other edits, or no edit, leave it
// false.
TEST_F(SettingsDialogTest, OnlyLanguageOrThemeChangeTheLook) {
    const struct {
        const char* name;
        std::function<void(const SettingsDialog::Controls&)> edit;
        bool changed;
    } cases[] = {
        {"theme", [](const auto& w) { w.theme->setCurrentIndex(1); }, true},
        {"language", [](const auto& w) { w.language->setCurrentIndex(2); }, true},
        {"speed limit", [](const auto& w) { w.speed_limit->setValue(250); }, false},
        {"nothing", [](const auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->set_setting("language", "en");
        manager->set_setting("theme", "dark");
        auto d = open();
        c.edit(d->controls());
        press_ok(*d);
        EXPECT_EQ(d->changed_look(), c.changed);
    }
}

// The language rows run Arabic, English, French, and an unknown code such as "de" or an upper-case
// "EN" falls back to row 0. The theme rows are dark then light, and only the exact text "dark"
// selects row 0, so "Dark" and null both show light.
TEST_F(SettingsDialogTest, LanguageAndThemeChoices) {
    const struct {
        json language;
        json theme;
        int language_row;
        int theme_row;
    } cases[] = {
        {"fr", "dark", 2, 0},
        {"en", "light", 1, 1},
        {"de", "Dark", 0, 1},
        {"EN", nullptr, 0, 1},
    };
    for (const auto& c : cases) {
        manager->set_setting("language", c.language);
        manager->set_setting("theme", c.theme);
        auto d = open();
        EXPECT_EQ(d->controls().language->currentIndex(), c.language_row) << c.language;
        EXPECT_EQ(d->controls().theme->currentIndex(), c.theme_row) << c.theme;
    }
    auto d = open();
    // Row 0 is Arabic, shown by its own name.
    EXPECT_EQ(d->controls().language->itemText(0), QStringLiteral("العربية"));
}

// A blank default folder keeps the old default rather than storing emptiness, while an emptied
// category is stored as an empty string. " ~/Music " is trimmed and its "~" expanded to the home
// folder.
TEST_F(SettingsDialogTest, FoldersKeepTheDefaultAndStoreEmptyCategories) {
    const std::string old_default = manager->setting("default_dir").get<std::string>();
    const QString home = QString::fromStdString(home_dir().string());
    auto d = open();
    d->controls().default_dir->edit()->setText(QStringLiteral("   "));
    d->controls().category_dirs.at("video")->edit()->setText(QStringLiteral(""));
    d->controls().category_dirs.at("audio")->edit()->setText(QStringLiteral(" ~/Music "));
    d->controls().category_dirs.at("images")->edit()->setText(QStringLiteral("/srv/pictures"));
    press_ok(*d);
    EXPECT_EQ(manager->setting("default_dir"), json(old_default));
    const json dirs = manager->setting("dirs");
    EXPECT_EQ(dirs["video"], "");
    EXPECT_EQ(dirs["audio"], (home + QStringLiteral("/Music")).toStdString());
    EXPECT_EQ(dirs["images"], "/srv/pictures");
    // dirs holds all seven categories, not only the edited ones.
    EXPECT_EQ(dirs.size(), 7u);
}

// In either the default row or a category row, a relative folder keeps the dialog open. One box is
// shown, whose text is the bad_folder message, a newline and the folder as typed.
TEST_F(SettingsDialogTest, ARelativeFolderKeepsTheDialogOpenAndWritesNothing) {
    clear_stored_settings();
    for (const char* row : {"default", "documents"}) {
        boxes.shown.clear();
        auto d = open();
        FolderRow* folder = std::string_view(row) == "default"
                                ? d->controls().default_dir
                                : d->controls().category_dirs.at("documents");
        folder->edit()->setText(QStringLiteral("Docs"));
        press_ok(*d);
        EXPECT_NE(d->result(), QDialog::Accepted) << row;
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text,
                  QString::fromStdString(i18n::tr("bad_folder")) + QStringLiteral("\nDocs"));
    }
    // The folders are checked before any write, so nothing is stored and autostart is not
    // switched.
    EXPECT_TRUE(stored_setting_keys().empty());
    EXPECT_TRUE(switches.empty());
}

// A write that fails (here a trigger standing in for a full disk, on the key stored last) keeps
// the dialog open with a warning, and no setting, stored or in memory, has changed.
TEST_F(SettingsDialogTest, AFailedWriteIsReportedAndChangesNothing) {
    LogCapture log;
    clear_stored_settings();
    {
        // The trigger aborts only the insert of use_category_dirs. Every key written before it
        // must be undone as well for the check that nothing is stored to hold.
        Database db(db_path());
        std::lock_guard guard(db.lock());
        db.prepare(
              "CREATE TRIGGER full_disk BEFORE INSERT ON settings WHEN NEW.key = "
              "'use_category_dirs' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
            .run();
    }
    auto d = open();
    d->controls().theme->setCurrentIndex(1);
    d->controls().speed_limit->setValue(300);
    d->controls().autostart->setChecked(true);
    press_ok(*d);
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->changed_look());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Settings"));
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("An error occurred: database or disk is full"));
    // Nothing is stored, and the in-memory theme, speed limit and limiter rate keep their old
    // values.
    EXPECT_TRUE(stored_setting_keys().empty());
    EXPECT_EQ(manager->setting("theme"), json("dark"));
    EXPECT_EQ(manager->setting("speed_limit_kbps"), json(0));
    EXPECT_EQ(manager->limiter_rate(), 0);
    // A failed save leaves autostart alone, so autostart is switched only after the settings are
    // saved.
    EXPECT_TRUE(switches.empty());
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
        return r.level == LogLevel::error && r.message == "saving the settings failed";
    }));
    // The choices are still there: once the disk has room, OK stores them.
    {
        Database db(db_path());
        std::lock_guard guard(db.lock());
        // With the trigger gone, the same dialog still holds the edits.
        db.prepare("DROP TRIGGER full_disk").run();
    }
    // The second OK stores every key and now switches autostart on.
    press_ok(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(d->changed_look());
    EXPECT_EQ(stored_setting_keys(), kWrittenKeys);
    EXPECT_EQ(manager->setting("speed_limit_kbps"), json(300));
    EXPECT_EQ(switches, std::vector<bool>{true});
}

// Remote control starts disabled on port 6800 and does not listen on every address. Opening the
// dialog creates the secret file at once, readable and writable by its owner only.
TEST_F(SettingsDialogTest, TheRemoteControlPageStartsOffAndKeepsItsSecretForTheOwnerAlone) {
    const std::filesystem::path secret_file = manager->data_folder() / "rpc-secret";
    ASSERT_FALSE(std::filesystem::exists(secret_file));
    auto d = open();
    const RemoteControlPage::Controls& c = d->controls().remote->controls();
    EXPECT_FALSE(c.enabled->isChecked());
    EXPECT_EQ(c.port->value(), 6800);
    EXPECT_FALSE(c.listen_all->isChecked());
    // Made at once, so that it can be given to a front-end before the interface is on.
    ASSERT_TRUE(std::filesystem::exists(secret_file));
    EXPECT_EQ(std::filesystem::status(secret_file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(c.secret->isReadOnly());
    // The secret is shown read-only, as 48 lowercase hexadecimal characters.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(c.secret->text()).hasMatch());
    // The port and secret each need an accessible name, and each button needs text of its own.
    for (const QWidget* unlabelled : std::initializer_list<const QWidget*>{c.port, c.secret}) {
        EXPECT_FALSE(unlabelled->accessibleName().isEmpty());
    }
    for (const QAbstractButton* button : std::initializer_list<const QAbstractButton*>{
             c.enabled, c.listen_all, c.regenerate, c.copy}) {
        EXPECT_FALSE(button->text().isEmpty());
    }

    c.enabled->setChecked(true);
    c.port->setValue(16800);
    c.listen_all->setChecked(true);
    press_ok(*d);
    EXPECT_EQ(manager->setting("rpc_enabled"), json(true));
    EXPECT_EQ(manager->setting("rpc_port"), json(16800));
    EXPECT_EQ(manager->setting("rpc_listen_all"), json(true));
    // The next opening shows the same secret.
    auto again = open();
    // A new opening shows the same secret as before.
    EXPECT_EQ(again->controls().remote->controls().secret->text(), c.secret->text());
}

// Each pass starts from one desktop state, checks that the box shows it, flips it and presses OK,
// so the switches come out as true, then false.
TEST_F(SettingsDialogTest, TheAutostartBoxShowsAndSwitchesTheDesktopState) {
    for (bool state : {false, true}) {
        autostart = state;
        auto d = open();
        EXPECT_EQ(d->controls().autostart->isChecked(), state);
        d->controls().autostart->setChecked(!state);
        press_ok(*d);
        EXPECT_EQ(autostart, !state);
    }
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

// The other settings are saved; the user is told and the failure is logged.
TEST_F(SettingsDialogTest, AFailedAutostartSwitchIsReportedAfterSaving) {
    LogCapture log;
    autostart_fails = true;
    auto d = open();
    d->controls().autostart->setChecked(true);
    d->controls().speed_limit->setValue(123);
    // The failing switch does not stop OK: the speed limit is stored and the dialog accepted,
    // while autostart stays off.
    press_ok(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(manager->setting("speed_limit_kbps"), json(123));
    EXPECT_FALSE(autostart);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
    // The warning's title is the autostart box's own text.
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Start when I log in"));
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("An error occurred: cannot write the autostart entry"));
    const auto records = log.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
        return r.level == LogLevel::warning && r.message == "switching autostart failed";
    }));
}

TEST_F(SettingsDialogTest, ScheduleTimesAndTheProxyAreStoredAsText) {
    // A stored time in HH:mm form is shown as it is; text that is not a time shows as midnight.
    manager->set_setting("schedule_start", "22:30");
    manager->set_setting("schedule_stop", "bad");
    auto d = open();
    EXPECT_EQ(d->controls().from->time(), QTime(22, 30));
    EXPECT_EQ(d->controls().to->time(), QTime(0, 0));
    // Times are stored zero-padded, so 6:05 becomes "06:05", and the proxy is trimmed before it is
    // stored.
    d->controls().to->setTime(QTime(6, 5));
    d->controls().proxy->setText(QStringLiteral("  http://127.0.0.1:3128  "));
    d->controls().schedule_enabled->setChecked(true);
    press_ok(*d);
    EXPECT_EQ(manager->setting("schedule_start"), json("22:30"));
    EXPECT_EQ(manager->setting("schedule_stop"), json("06:05"));
    EXPECT_EQ(manager->setting("schedule_enabled"), json(true));
    EXPECT_EQ(manager->setting("proxy"), json("http://127.0.0.1:3128"));
}

// Netrc starts unchecked and the CA file empty, and the browse button has text.
TEST_F(SettingsDialogTest, NetrcAndACaFileAreStoredAndABadCaFileIsRefused) {
    auto d = open();
    EXPECT_FALSE(d->controls().use_netrc->isChecked());
    EXPECT_EQ(d->controls().ca_file->text(), QString());
    EXPECT_FALSE(d->controls().ca_file_browse->text().isEmpty());

    const std::filesystem::path not_pem = sandbox.root() / "not-a-ca.pem";
    std::ofstream(not_pem) << "no certificate here\n";
    d->controls().use_netrc->setChecked(true);
    d->controls().ca_file->setText(QString::fromStdString(not_pem.string()));
    // A CA file holding no certificate refuses the whole OK, so use_netrc is not stored even
    // though it is checked. The box gives the bad_ca_file message, a newline and the path.
    press_ok(*d);
    EXPECT_NE(d->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QString::fromStdString(i18n::tr("bad_ca_file")) +
                                       QLatin1Char('\n') +
                                       QString::fromStdString(not_pem.string()));
    EXPECT_EQ(manager->setting("use_netrc"), json(false));

    // Any readable PEM bundle serves; the system's own is one.
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    // Spaces around the path are trimmed before it is checked and stored. This step needs that
    // bundle to exist on the machine.
    d->controls().ca_file->setText(QString::fromStdString("  " + bundle + " "));
    press_ok(*d);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(manager->setting("use_netrc"), json(true));
    EXPECT_EQ(manager->setting("ca_file"), json(bundle));
    // A new dialog reads both choices back.
    EXPECT_TRUE(open()->controls().use_netrc->isChecked());
    EXPECT_EQ(open()->controls().ca_file->text(), QString::fromStdString(bundle));
}

// Without a tray the box is disabled but still shows the stored value, and a note found by its
// object name says that closing quits. OK writes the value back unchanged.
TEST_F(SettingsDialogTest, WithoutATrayCloseToTraySaysClosingQuitsAndKeepsItsValue) {
    // Offscreen has no system tray, as GNOME.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    for (const bool stored : {true, false}) {
        manager->set_setting("close_to_tray", stored);
        auto d = open();
        EXPECT_FALSE(d->controls().close_to_tray->isEnabled());
        EXPECT_EQ(d->controls().close_to_tray->isChecked(), stored);
        const auto* note = d->findChild<QLabel*>(QStringLiteral("no_tray_note"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(),
                  QStringLiteral("This desktop has no system tray: closing the window quits the "
                                 "program."));
        press_ok(*d);
        EXPECT_EQ(manager->setting("close_to_tray"), stored);
    }
}

// The row shows the extension folder read-only, and its button passes that folder to open_folder
// with select set to false.
TEST_F(SettingsDialogTest, TheExtensionRowShowsAndOpensItsFolder) {
    auto d = open();
    EXPECT_EQ(d->controls().extension_dir->text(),
              QString::fromStdString((sandbox.root() / "extension").string()));
    EXPECT_TRUE(d->controls().extension_dir->isReadOnly());
    d->controls().open_extension_dir->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, sandbox.root() / "extension");
    EXPECT_FALSE(opened[0].second);
}

// The page starts on "nothing", with "{file}" as the arguments, and offers four choices. The
// choice is stored by its data, "power_off", not by its label, and the program path is trimmed
// before it is stored.
TEST_F(SettingsDialogTest, WhenDonePageShowsAndStoresItsChoices) {
    auto d = open();
    WhenDoneTab& page = *d->controls().when_done;
    EXPECT_EQ(page.when_all_done()->currentData().toString(), QStringLiteral("nothing"));
    EXPECT_EQ(page.arguments()->text(), QStringLiteral("{file}"));
    EXPECT_EQ(page.when_all_done()->count(), 4);
    page.when_all_done()->setCurrentIndex(
        page.when_all_done()->findData(QStringLiteral("power_off")));
    page.program()->setText(QStringLiteral("  /usr/bin/clamscan "));
    page.arguments()->setText(QStringLiteral("--no-summary \"{file}\""));
    press_ok(*d);
    EXPECT_EQ(manager->setting("when_all_done"), json("power_off"));
    EXPECT_EQ(manager->setting("done_program"), json("/usr/bin/clamscan"));
    EXPECT_EQ(manager->setting("done_args"), json("--no-summary \"{file}\""));

    auto again = open();
    EXPECT_EQ(again->controls().when_done->when_all_done()->currentText(),
              QStringLiteral("Power off the computer"));
    EXPECT_EQ(again->controls().when_done->program()->text(), QStringLiteral("/usr/bin/clamscan"));
}

// The watch box starts enabled but unchecked. Its types field shares the box's parent widget and
// lists the defaults, beginning with zip rar 7z.
TEST_F(SettingsDialogTest, TheClipboardWatchIsOffAtFirstAndItsTypesAreEditable) {
    clear_stored_settings();
    auto d = open();
    const auto& c = d->controls();
    EXPECT_TRUE(c.watch_clipboard->isEnabled());
    EXPECT_FALSE(c.watch_clipboard->isChecked());
    EXPECT_EQ(c.watch_clipboard->text(),
              QStringLiteral("Offer to download links copied to the clipboard"));
    EXPECT_TRUE(c.watch_types->text().startsWith(QStringLiteral("zip rar 7z ")));
    EXPECT_EQ(c.watch_types->parentWidget(), c.watch_clipboard->parentWidget());
    c.watch_clipboard->setChecked(true);
    // The typed text is stored cleaned: dots dropped, letters lowercased and the repeated iso
    // removed. It is kept in first order as a JSON array.
    c.watch_types->setText(QStringLiteral(" .ISO, zip  iso "));
    press_ok(*d);
    EXPECT_EQ(manager->setting("watch_clipboard"), true);
    EXPECT_EQ(manager->setting("watch_clipboard_types"), json::array({"iso", "zip"}));

    auto again = open();
    EXPECT_TRUE(again->controls().watch_clipboard->isChecked());
    // Reopened, the stored list is shown joined by single spaces.
    EXPECT_EQ(again->controls().watch_types->text(), QStringLiteral("iso zip"));
}

}  // namespace
}  // namespace orvex::ui
