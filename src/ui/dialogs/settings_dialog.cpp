#include "ui/dialogs/settings_dialog.hpp"

#include <algorithm>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/log/log.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/lookups.hpp"
#include "core/manager/manager.hpp"
#include "core/rpc/rpc_secret.hpp"
#include "core/utils/categories.hpp"
#include "ui/common/clipboard_watch.hpp"
#include "ui/common/folder_text.hpp"
#include "ui/common/texts.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/remote_control_page.hpp"
#include "ui/dialogs/when_done_tab.hpp"

namespace orvex::ui {
namespace {

const QString kTimeFormat = QStringLiteral("HH:mm");

QSpinBox* number_box(int low, int high, std::int64_t value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(static_cast<int>(std::clamp<std::int64_t>(value, low, high)));
    return box;
}

QTimeEdit* time_box(const std::string& value, QWidget* parent) {
    auto* box = new QTimeEdit(parent);
    box->setDisplayFormat(kTimeFormat);
    const QTime time = QTime::fromString(QString::fromStdString(value), kTimeFormat);
    box->setTime(time.isValid() ? time : QTime(0, 0));
    return box;
}

QCheckBox* check_box(std::string_view key, bool on, QWidget* parent) {
    auto* box = new QCheckBox(label_of(key), parent);
    box->setChecked(on);
    return box;
}

QString folder_of(const FolderRow* row) {
    return full_folder(row->text()).value_or(QString());
}

}  // namespace

SettingsDialog::SettingsDialog(Manager& manager, QWidget* parent, DesktopOps desktop,
                               Prompts prompts)
    : QDialog(parent),
      manager_(manager),
      desktop_(std::move(desktop)),
      prompts_(std::move(prompts)) {
    setWindowTitle(text_of("settings"));
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);
    c_.tabs = new QTabWidget(this);
    c_.tabs->addTab(general_tab(), label_of("set_general"));
    c_.tabs->addTab(folders_tab(), label_of("set_folders"));
    c_.tabs->addTab(speed_tab(), label_of("set_speed"));
    c_.tabs->addTab(schedule_tab(), label_of("set_schedule"));
    c_.when_done = new WhenDoneTab(manager_.settings());
    c_.tabs->addTab(c_.when_done, label_of("set_when_done"));
    c_.tabs->addTab(browser_tab(), label_of("set_browser"));
    c_.remote = new RemoteControlPage(manager_.settings(),
                                      manager_.data_folder() / rpc::kSecretFile, c_.tabs);
    c_.tabs->addTab(c_.remote, label_of("set_remote"));
    layout->addWidget(c_.tabs);

    auto* note = new QLabel(text_of("restart_note"), this);
    note->setObjectName(QStringLiteral("hint"));
    note->setWordWrap(true);
    layout->addWidget(note);

    c_.buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    c_.buttons->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    c_.buttons->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    layout->addWidget(c_.buttons);
    connect(c_.buttons, &QDialogButtonBox::accepted, this, [this] { save(); });
    connect(c_.buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QWidget* SettingsDialog::general_tab() {
    const Settings s = manager_.settings();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    c_.language = new QComboBox(tab);
    c_.language->addItem(QStringLiteral("العربية"), QStringLiteral("ar"));
    c_.language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    c_.language->addItem(QStringLiteral("Français"), QStringLiteral("fr"));
    c_.language->setCurrentIndex(
        std::max(0, c_.language->findData(QString::fromStdString(setting_text(s, "language")))));
    form->addRow(label_of("language"), c_.language);

    c_.theme = new QComboBox(tab);
    c_.theme->addItem(text_of("theme_dark"), QStringLiteral("dark"));
    c_.theme->addItem(text_of("theme_light"), QStringLiteral("light"));
    c_.theme->setCurrentIndex(setting_text(s, "theme") == "dark" ? 0 : 1);
    form->addRow(label_of("theme"), c_.theme);

    bool autostart = false;
    try {
        autostart = desktop_.is_autostart();
    } catch (const std::exception&) {
        program_log().log(LogLevel::warning, "reading the autostart state failed",
                          std::current_exception());
    }
    c_.autostart = check_box("autostart", autostart, tab);
    c_.notify = check_box("notify", setting_bool(s, "notify"), tab);
    c_.close_to_tray = check_box("close_to_tray", setting_bool(s, "close_to_tray"), tab);
    c_.resume_on_start = check_box("resume_on_start", setting_bool(s, "resume_on_start"), tab);
    for (QCheckBox* box : {c_.autostart, c_.notify, c_.close_to_tray, c_.resume_on_start}) {
        form->addRow(box);
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray closing the window quits whatever the box says; its value is kept for
        // a desktop that has one.
        c_.close_to_tray->setEnabled(false);
        auto* note = new QLabel(text_of("no_tray_note"), tab);
        note->setObjectName(QStringLiteral("no_tray_note"));
        note->setWordWrap(true);
        int row = 0;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(c_.close_to_tray, &row, &role);
        form->insertRow(row + 1, note);
    }
    return tab;
}

QWidget* SettingsDialog::folders_tab() {
    const Settings s = manager_.settings();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    c_.default_dir = new FolderRow(QString::fromStdString(setting_text(s, "default_dir")),
                                   text_of("default_dir"), tab);
    form->addRow(label_of("default_dir"), c_.default_dir);
    c_.use_category_dirs =
        check_box("use_category_dirs", setting_bool(s, "use_category_dirs"), tab);
    form->addRow(c_.use_category_dirs);
    const auto dirs = s.find("dirs");
    for (std::string_view category : CATEGORIES) {
        const std::string key(category);
        QString folder;
        if (dirs != s.end() && dirs->second.is_object()) {
            const auto entry = dirs->second.find(key);
            if (entry != dirs->second.end() && entry->is_string()) {
                folder = QString::fromStdString(entry->get<std::string>());
            }
        }
        auto* row = new FolderRow(folder, text_of("cat_" + key), tab);
        c_.category_dirs[key] = row;
        form->addRow(label_of("cat_" + key), row);
    }
    return tab;
}

QWidget* SettingsDialog::speed_tab() {
    const Settings s = manager_.settings();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    c_.connections = number_box(1, 32, setting_int(s, "connections", 8), tab);
    form->addRow(label_of("def_connections"), c_.connections);
    c_.max_concurrent = number_box(1, 20, setting_int(s, "max_concurrent", 3), tab);
    form->addRow(label_of("max_concurrent"), c_.max_concurrent);
    c_.speed_limit = number_box(0, 1000000, setting_int(s, "speed_limit_kbps", 0), tab);
    form->addRow(label_of("speed_limit"), c_.speed_limit);
    c_.eco = check_box("eco", setting_bool(s, "eco_mode"), tab);
    form->addRow(c_.eco);
    c_.min_free = number_box(0, 1000000, setting_int(s, "min_free_mb", 500), tab);
    form->addRow(label_of("min_free"), c_.min_free);
    c_.retries = number_box(0, 50, setting_int(s, "max_retries", 6), tab);
    form->addRow(label_of("retries"), c_.retries);
    c_.proxy = new QLineEdit(QString::fromStdString(setting_text(s, "proxy")), tab);
    form->addRow(label_of("proxy"), c_.proxy);
    c_.use_netrc = check_box("use_netrc", setting_bool(s, "use_netrc"), tab);
    form->addRow(c_.use_netrc);
    form->addRow(label_of("ca_file"), ca_file_row(setting_text(s, "ca_file"), tab));
    return tab;
}

QWidget* SettingsDialog::ca_file_row(const std::string& path, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    c_.ca_file = new QLineEdit(QString::fromStdString(path), row);
    c_.ca_file->setAccessibleName(text_of("ca_file"));
    c_.ca_file_browse = new QPushButton(label_of("browse"), row);
    line->addWidget(c_.ca_file, 1);
    line->addWidget(c_.ca_file_browse);
    connect(c_.ca_file_browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getOpenFileName(this, text_of("ca_file"), c_.ca_file->text(),
                                         QStringLiteral("PEM (*.pem *.crt *.cer);;* (*)"));
        if (!chosen.isEmpty()) {
            c_.ca_file->setText(chosen);
        }
    });
    return row;
}

QWidget* SettingsDialog::schedule_tab() {
    const Settings s = manager_.settings();
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    c_.schedule_enabled = check_box("schedule_enabled", setting_bool(s, "schedule_enabled"), tab);
    form->addRow(c_.schedule_enabled);
    c_.from = time_box(setting_text(s, "schedule_start"), tab);
    form->addRow(label_of("from"), c_.from);
    c_.to = time_box(setting_text(s, "schedule_stop"), tab);
    form->addRow(label_of("to"), c_.to);
    return tab;
}

QWidget* SettingsDialog::browser_tab() {
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    auto* help = new QLabel(text_of("browser_help"), tab);
    help->setWordWrap(true);
    column->addWidget(help);
    std::filesystem::path folder;
    try {
        folder = desktop_.extension_dir();
    } catch (const std::exception&) {
        program_log().log(LogLevel::warning, "finding the extension folder failed",
                          std::current_exception());
    }
    c_.extension_dir = new QLineEdit(QString::fromStdString(folder.string()), tab);
    c_.extension_dir->setReadOnly(true);
    column->addWidget(c_.extension_dir);
    c_.open_extension_dir = new QPushButton(label_of("open_ext_folder"), tab);
    column->addWidget(c_.open_extension_dir, 0, Qt::AlignLeading);
    add_clipboard_rows(column, tab);
    column->addStretch(1);
    connect(c_.open_extension_dir, &QPushButton::clicked, this, [this, folder] {
        try {
            desktop_.open_folder(folder, false);
        } catch (const std::exception&) {
            program_log().log(LogLevel::warning, "opening the extension folder failed",
                              std::current_exception());
        }
    });
    return tab;
}

void SettingsDialog::add_clipboard_rows(QVBoxLayout* column, QWidget* tab) {
    const Settings s = manager_.settings();
    const bool readable = clipboard_readable_in_background(QGuiApplication::platformName());
    c_.watch_clipboard =
        check_box("watch_clipboard", readable && setting_bool(s, "watch_clipboard"), tab);
    column->addSpacing(tab->fontMetrics().height());
    column->addWidget(c_.watch_clipboard);
    auto* form = new QFormLayout;
    c_.watch_types = new QLineEdit(watched_extensions(s).join(QLatin1Char(' ')), tab);
    // Extensions read left to right in every language, from their start.
    c_.watch_types->setLayoutDirection(Qt::LeftToRight);
    c_.watch_types->setCursorPosition(0);
    form->addRow(label_of("watch_types"), c_.watch_types);
    column->addLayout(form);
    if (!readable) {
        // The stored choice is kept for a desktop where the clipboard can be read.
        c_.watch_clipboard->setEnabled(false);
        c_.watch_types->setEnabled(false);
        auto* note = new QLabel(text_of("watch_wayland"), tab);
        note->setObjectName(QStringLiteral("hint"));
        note->setWordWrap(true);
        column->addWidget(note);
    }
}

void SettingsDialog::save_clipboard_settings(Settings& values) const {
    values["watch_clipboard"] = c_.watch_clipboard->isEnabled()
                                    ? nlohmann::json(c_.watch_clipboard->isChecked())
                                    : manager_.setting("watch_clipboard");
    nlohmann::json types = nlohmann::json::array();
    for (const QString& extension : extensions_from_text(c_.watch_types->text())) {
        types.push_back(extension.toStdString());
    }
    values["watch_clipboard_types"] = types;
}

void SettingsDialog::save() {
    // A relative folder would be taken from wherever the program happened to start.
    std::vector<FolderRow*> rows{c_.default_dir};
    for (const auto& [category, row] : c_.category_dirs) {
        rows.push_back(row);
    }
    for (const FolderRow* row : rows) {
        if (!full_folder(row->text())) {
            prompts_.warning(this, text_of("settings"),
                             text_of("bad_folder") + QLatin1Char('\n') + row->text().trimmed());
            return;
        }
    }

    // Trusted besides the system's CAs: a file that gives no certificate is refused here, not
    // found out by every download.
    const QString ca_file = c_.ca_file->text().trimmed();
    if (!ca_file.isEmpty()) {
        try {
            lookups::check_ca_file(ca_file.toStdString());
        } catch (const std::exception&) {
            prompts_.warning(this, text_of("settings"),
                             text_of("bad_ca_file") + QLatin1Char('\n') + ca_file);
            return;
        }
    }

    const nlohmann::json old_language = manager_.setting("language");
    const nlohmann::json old_theme = manager_.setting("theme");
    const std::string language = c_.language->currentData().toString().toStdString();
    const std::string theme = c_.theme->currentData().toString().toStdString();
    QString default_dir = folder_of(c_.default_dir);
    nlohmann::json dirs = nlohmann::json::object();
    for (std::string_view category : CATEGORIES) {
        const std::string key(category);
        dirs[key] = folder_of(c_.category_dirs.at(key)).toStdString();
    }

    Settings values = {
        {"language", language},
        {"theme", theme},
        {"notify", c_.notify->isChecked()},
        {"close_to_tray", c_.close_to_tray->isChecked()},
        {"resume_on_start", c_.resume_on_start->isChecked()},
        {"default_dir", default_dir.isEmpty() ? manager_.setting("default_dir")
                                              : nlohmann::json(default_dir.toStdString())},
        {"use_category_dirs", c_.use_category_dirs->isChecked()},
        {"dirs", dirs},
        {"connections", c_.connections->value()},
        {"max_concurrent", c_.max_concurrent->value()},
        {"speed_limit_kbps", c_.speed_limit->value()},
        {"eco_mode", c_.eco->isChecked()},
        {"min_free_mb", c_.min_free->value()},
        {"max_retries", c_.retries->value()},
        {"proxy", c_.proxy->text().trimmed().toStdString()},
        {"use_netrc", c_.use_netrc->isChecked()},
        {"ca_file", ca_file.toStdString()},
        {"schedule_enabled", c_.schedule_enabled->isChecked()},
        {"schedule_start", c_.from->time().toString(kTimeFormat).toStdString()},
        {"schedule_stop", c_.to->time().toString(kTimeFormat).toStdString()},
    };
    values.merge(c_.when_done->values());
    save_clipboard_settings(values);
    values.merge(c_.remote->values());
    // The secret before the settings: the server, started again once they are stored, reads it.
    try {
        c_.remote->store_secret();
    } catch (const std::exception& e) {
        program_log().error("storing the remote-control secret failed", std::current_exception());
        prompts_.warning(this, text_of("settings"),
                         text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    // All or nothing (a full disk, a read-only file): the dialog stays open with what the user
    // chose, and nothing of it has taken effect.
    try {
        manager_.set_settings(values);
    } catch (const std::exception& e) {
        program_log().error("saving the settings failed", std::current_exception());
        prompts_.warning(this, text_of("settings"),
                         text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }

    try {
        desktop_.set_autostart(c_.autostart->isChecked());
    } catch (const std::exception& e) {
        // The other settings are saved; the user must not believe autostart was switched.
        program_log().log(LogLevel::warning, "switching autostart failed",
                          std::current_exception());
        prompts_.warning(this, text_of("autostart"),
                         text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }

    changed_look_ = nlohmann::json(language) != old_language || nlohmann::json(theme) != old_theme;
    accept();
}

}  // namespace orvex::ui
