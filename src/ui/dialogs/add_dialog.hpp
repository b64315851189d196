#pragma once
// The Add-download dialog: one or more HTTP/HTTPS links, a background check of a single link
// (size, resume support, free space), and one download per link added to the manager with the
// chosen name, folder, connections, start mode and optional SHA-256.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QDialog>
#include <QStringList>

#include "core/engine/file_info.hpp"
#include "core/engine/sign_in.hpp"
#include "ui/dialogs/prompts.hpp"
#include "ui/dialogs/run_bg.hpp"

class QDateTimeEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orvex {
class Manager;
struct AddOptions;
}  // namespace orvex

namespace orvex::ui {

class FolderRow;

class AddDialog : public QDialog {
    Q_OBJECT

  public:
    // `url` holds one link or several, one per line; without it every http and https link of
    // the clipboard is taken. A single link is checked at once. `headers` go with every request
    // of the added downloads.
    AddDialog(Manager& manager, QWidget* parent, const QString& url = {},
              std::map<std::string, std::string> headers = {}, const QString& filename = {},
              Prompts prompts = Prompts::message_boxes());

    // The controls, for the window's tests and the screenshot program.
    struct Controls {
        QPlainTextEdit* urls;
        QPushButton* check;
        QLabel* info;
        QLineEdit* file_name;
        FolderRow* save_to;
        QSpinBox* connections;
        QLineEdit* sha256;
        QLineEdit* user;
        QLineEdit* password;
        QRadioButton* start_now;
        QRadioButton* only_queue;
        QRadioButton* schedule_at;
        QDateTimeEdit* schedule_time;
        QDialogButtonBox* buttons;
    };
    const Controls& controls() const { return c_; }

    // The last successful check, made for the link in its `url`.
    const std::optional<FileInfo>& info() const { return info_; }
    bool checking() const { return check_call_ && check_call_->pending(); }

    void check();
    void accept_add();

  private:
    // What a check learns off the GUI thread: the probe's result and, when the size is known,
    // the free space where the file would go (absent on a file-system error).
    struct CheckResult {
        FileInfo info;
        std::optional<std::int64_t> free_space;
    };

    QStringList list_urls() const;
    // The Sign in section's user name and password; no user when it is left empty.
    SignIn sign_in() const;
    void checked(BgOutcome<CheckResult> outcome);
    // Adds one link; false when the user should be told of a failure (the dialog stays open).
    bool add_one(const QString& url, const AddOptions& options);

    Manager& manager_;
    std::map<std::string, std::string> headers_;
    Prompts prompts_;
    Controls c_{};
    std::optional<FileInfo> info_;
    // The name a check wrote into the empty name field: it belongs to the checked link only.
    QString filled_name_;
    std::shared_ptr<BgCall> check_call_;
    // Links added by an earlier OK that failed part-way: never added twice.
    std::set<QString> added_;
};

}  // namespace orvex::ui
