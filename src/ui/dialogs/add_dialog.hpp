#pragma once
// The Add-download dialog: one or more HTTP/HTTPS links, a background check of a single link
// (size, resume support, free space), and one download per link added to the manager with the
// chosen name, folder, connections, speed limit, start mode and optional SHA-256.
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
#include "ui/common/prompts.hpp"
#include "ui/common/run_bg.hpp"
#include "ui/dialogs/link_batch.hpp"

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

class FinishBoxes;
class FolderRow;
class LimitFields;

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
        QLabel* batch_preview;  // the links a pattern stands for, or what is wrong with it
        QPushButton* import_links;
        QPushButton* check;
        QLabel* info;
        QLineEdit* file_name;
        FolderRow* save_to;
        QSpinBox* connections;  // that of `limits`
        LimitFields* limits;
        QLineEdit* sha256;
        FinishBoxes* finish;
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
    // Appends the links of the text file at `path` to the box; says so when it holds none.
    void import_links(const QString& path);

  private:
    // What a check learns off the GUI thread: the probe's result and, when the size is known,
    // the free space where the file would go (absent on a file-system error).
    struct CheckResult {
        FileInfo info;
        std::optional<std::int64_t> free_space;
    };

    QStringList list_urls() const;
    // The lines of the box with each pattern expanded.
    LinkBatch batch() const;
    // The preview under the links box, and the import button above it.
    QLabel* make_batch_preview();
    QPushButton* make_import_button();
    void show_batch_preview();
    // The Sign in section's user name and password; no user when it is left empty.
    SignIn sign_in() const;
    void checked(BgOutcome<CheckResult> outcome);
    // Adds one link; on a failure, the sentence that tells the user (the dialog stays open).
    QString add_one(const QString& url, const AddOptions& options);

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
