#pragma once
// The Settings dialog: seven tabs of controls over the manager's settings, the autostart switch,
// the browser extension's folder and the remote-control secret. OK writes every setting back;
// Cancel changes nothing.
#include <map>
#include <string>

#include <QDialog>

#include "core/db/settings.hpp"
#include "ui/common/desktop_ops.hpp"
#include "ui/common/prompts.hpp"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QVBoxLayout;

namespace orvex {
class Manager;
}

namespace orvex::ui {

class FolderRow;
class RemoteControlPage;
class WhenDoneTab;

class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    SettingsDialog(Manager& manager, QWidget* parent, DesktopOps desktop,
                   Prompts prompts = Prompts::message_boxes());

    // After OK: whether the language or the theme changed.
    bool changed_look() const { return changed_look_; }

    // The controls, for the window's tests and the screenshot program.
    struct Controls {
        QTabWidget* tabs;
        QComboBox* language;
        QComboBox* theme;
        QCheckBox* autostart;
        QCheckBox* notify;
        QCheckBox* close_to_tray;
        QCheckBox* resume_on_start;
        FolderRow* default_dir;
        QCheckBox* use_category_dirs;
        std::map<std::string, FolderRow*> category_dirs;
        QSpinBox* connections;
        QSpinBox* max_concurrent;
        QSpinBox* speed_limit;
        QCheckBox* eco;
        QSpinBox* min_free;
        QSpinBox* retries;
        QLineEdit* proxy;
        QCheckBox* use_netrc;
        QLineEdit* ca_file;
        QPushButton* ca_file_browse;
        QCheckBox* schedule_enabled;
        QTimeEdit* from;
        QTimeEdit* to;
        WhenDoneTab* when_done;
        QLineEdit* extension_dir;
        QPushButton* open_extension_dir;
        QCheckBox* watch_clipboard;
        QLineEdit* watch_types;  // the file extensions, separated by spaces
        RemoteControlPage* remote;
        QDialogButtonBox* buttons;
    };
    const Controls& controls() const { return c_; }

    // OK: writes every setting in one transaction, switches autostart, closes as accepted. A
    // folder that is not a full path, or a write that fails, keeps the dialog open with a
    // warning, and no setting changes.
    void save();

  private:
    QWidget* general_tab();
    QWidget* folders_tab();
    QWidget* speed_tab();
    // The CA file's line edit and its Browse button (a file chooser).
    QWidget* ca_file_row(const std::string& path, QWidget* parent);
    QWidget* schedule_tab();
    QWidget* browser_tab();
    // The clipboard watch, at the foot of the browser tab: links copied anywhere.
    void add_clipboard_rows(QVBoxLayout* column, QWidget* tab);
    void save_clipboard_settings(Settings& values) const;

    Manager& manager_;
    DesktopOps desktop_;
    Prompts prompts_;
    Controls c_{};
    bool changed_look_ = false;
};

}  // namespace orvex::ui
