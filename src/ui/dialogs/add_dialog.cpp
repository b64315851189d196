#include "ui/dialogs/add_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "core/log/log.hpp"
#include "core/manager/credentials.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "core/utils/file_names.hpp"
#include "core/utils/format.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/folder_text.hpp"
#include "ui/dialogs/is_http.hpp"
#include "ui/dialogs/links_in_text.hpp"
#include "ui/dialogs/texts.hpp"
#include "ui/downloads_table/ltr.hpp"

namespace orvex::ui {
namespace {

namespace fs = std::filesystem;

// Free space where a file in `folder` would go: the folder itself or its nearest existing
// ancestor (the working folder when none of the text is left). Absent on a file-system error.
std::optional<std::int64_t> free_space_near(fs::path folder) {
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec)) {
        if (ec) {
            return std::nullopt;
        }
        fs::path parent = folder.parent_path();
        if (parent == folder) {
            break;
        }
        folder = std::move(parent);
    }
    const fs::space_info space = fs::space(folder.empty() ? fs::current_path(ec) : folder, ec);
    if (ec) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(space.available);
}

QString info_text(const FileInfo& info, std::optional<std::int64_t> free_space) {
    const bool known = info.size && *info.size > 0;
    QString line = text_of("info_size") + QStringLiteral(": ") +
                   (known ? ltr(QString::fromStdString(fmt_size(static_cast<double>(*info.size))))
                          : text_of("unknown_size")) +
                   QStringLiteral("  |  ") + text_of("info_resume") + QStringLiteral(": ") +
                   text_of(info.ranges ? "yes" : "no");
    if (known && free_space && *free_space < *info.size) {
        line += QLatin1Char('\n') + text_of("not_enough_space");
    }
    return line;
}

bool is_sha256_text(const QString& text) {
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    return text.isEmpty() || hex64.match(text).hasMatch();
}

}  // namespace

AddDialog::AddDialog(Manager& manager, QWidget* parent, const QString& url,
                     std::map<std::string, std::string> headers, const QString& filename,
                     Prompts prompts)
    : QDialog(parent),
      manager_(manager),
      headers_(std::move(headers)),
      prompts_(std::move(prompts)) {
    setWindowTitle(text_of("add_title"));
    setMinimumWidth(560);
    const Settings settings = manager_.settings();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text_of("urls"), this));
    c_.urls = new QPlainTextEdit(this);
    c_.urls->setFixedHeight(80);
    c_.urls->setPlaceholderText(QStringLiteral("https://"));
    layout->addWidget(c_.urls);

    auto* check_row = new QHBoxLayout;
    c_.check = new QPushButton(label_of("check"), this);
    c_.info = new QLabel(this);
    c_.info->setWordWrap(true);
    // Error messages and file names come from servers: never markup.
    c_.info->setTextFormat(Qt::PlainText);
    check_row->addWidget(c_.check);
    check_row->addWidget(c_.info, 1);
    layout->addLayout(check_row);

    auto* form = new QFormLayout;
    c_.file_name = new QLineEdit(filename, this);
    form->addRow(label_of("file_name"), c_.file_name);
    c_.save_to = new FolderRow(QString::fromStdString(setting_text(settings, "default_dir")),
                               text_of("save_to"), this);
    form->addRow(label_of("save_to"), c_.save_to);
    c_.connections = new QSpinBox(this);
    c_.connections->setRange(1, 32);
    c_.connections->setValue(
        static_cast<int>(std::clamp<std::int64_t>(setting_int(settings, "connections", 8), 1, 32)));
    form->addRow(label_of("connections"), c_.connections);
    c_.sha256 = new QLineEdit(this);
    form->addRow(label_of("sha_optional"), c_.sha256);
    layout->addLayout(form);

    auto* sign_in = new QGroupBox(text_of("sign_in"), this);
    auto* sign_in_form = new QFormLayout(sign_in);
    c_.user = new QLineEdit(sign_in);
    sign_in_form->addRow(label_of("user_name"), c_.user);
    c_.password = new QLineEdit(sign_in);
    c_.password->setEchoMode(QLineEdit::Password);
    sign_in_form->addRow(label_of("password"), c_.password);
    layout->addWidget(sign_in);

    c_.start_now = new QRadioButton(label_of("start_now"), this);
    c_.only_queue = new QRadioButton(label_of("only_queue"), this);
    c_.schedule_at = new QRadioButton(label_of("schedule_at"), this);
    c_.start_now->setChecked(true);
    c_.schedule_time = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
    // Digits and dashes read left to right in every language. Set before the format: a
    // right-to-left editor stores its format's sections reversed (minutes first, year last).
    c_.schedule_time->setLayoutDirection(Qt::LeftToRight);
    c_.schedule_time->setCalendarPopup(true);
    c_.schedule_time->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    layout->addWidget(c_.start_now);
    layout->addWidget(c_.only_queue);
    auto* schedule_row = new QHBoxLayout;
    schedule_row->addWidget(c_.schedule_at);
    schedule_row->addWidget(c_.schedule_time);
    schedule_row->addStretch(1);
    layout->addLayout(schedule_row);

    c_.buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    c_.buttons->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    c_.buttons->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    layout->addWidget(c_.buttons);

    connect(c_.check, &QPushButton::clicked, this, [this] { check(); });
    connect(c_.buttons, &QDialogButtonBox::accepted, this, [this] { accept_add(); });
    connect(c_.buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const QString links =
        url.isEmpty() ? links_in_text(QApplication::clipboard()->text()).join(u'\n') : url;
    if (!links.isEmpty()) {
        c_.urls->setPlainText(links);
        // Several links are added as they are: a check is for one.
        if (list_urls().size() == 1) {
            check();
        }
    }
}

QStringList AddDialog::list_urls() const {
    QStringList urls;
    for (const QString& line : c_.urls->toPlainText().split(QLatin1Char('\n'))) {
        const QString url = line.trimmed();
        if (!url.isEmpty()) {
            urls.append(url);
        }
    }
    return urls;
}

void AddDialog::check() {
    const QStringList urls = list_urls();
    if (urls.size() != 1 || !is_http(urls.front())) {
        c_.info->setText(urls.isEmpty() ? QString() : text_of("bad_url"));
        return;
    }
    c_.info->setText(text_of("checking"));
    c_.info->setObjectName(QStringLiteral("hint"));
    c_.info->style()->unpolish(c_.info);
    c_.info->style()->polish(c_.info);
    c_.check->setEnabled(false);
    Manager* manager = &manager_;
    // The free space is asked on the same thread as the probe: a dead network folder can block
    // it for long. A new check drops the outcome of the one before, space and all.
    const fs::path folder =
        full_folder(c_.save_to->text()).value_or(c_.save_to->text().trimmed()).toStdString();
    check_call_ = run_bg(
        [manager, url = urls.front().toStdString(), headers = headers_, folder,
         sign_in = sign_in()] {
            CheckResult result{manager->probe(url, headers, sign_in), std::nullopt};
            if (result.info.size && *result.info.size > 0) {
                result.free_space = free_space_near(folder);
            }
            return result;
        },
        this, [this](BgOutcome<CheckResult> outcome) { checked(std::move(outcome)); });
}

SignIn AddDialog::sign_in() const {
    return SignIn{.user = c_.user->text().trimmed().toStdString(),
                  .password = c_.password->text().toStdString()};
}

void AddDialog::checked(BgOutcome<CheckResult> outcome) {
    c_.check->setEnabled(true);
    if (outcome.error) {
        c_.info->setText(error_sentence(outcome.error, error_codes::kNetwork));
        return;
    }
    info_ = std::move(outcome.result->info);
    // A name an earlier check filled in belongs to that check's link: it follows the new one. A
    // name the user typed, or the browser gave, stays.
    const QString shown = c_.file_name->text().trimmed();
    if (shown.isEmpty() || (!filled_name_.isEmpty() && shown == filled_name_)) {
        filled_name_ = QString::fromStdString(info_->filename);
        c_.file_name->setText(filled_name_);
    }
    c_.info->setText(info_text(*info_, outcome.result->free_space));
}

void AddDialog::accept_add() {
    const QStringList urls = list_urls();
    if (urls.isEmpty() || !std::all_of(urls.begin(), urls.end(), is_http)) {
        prompts_.warning(this, text_of("add_title"), text_of("bad_url"));
        return;
    }
    // A "digest  file" line or a shortened digest could never match: say so now, not after the
    // whole download.
    const QString sha256 = c_.sha256->text().trimmed().toLower();
    if (!is_sha256_text(sha256)) {
        prompts_.warning(this, text_of("add_title"), text_of("bad_sha256"));
        return;
    }
    const std::optional<QString> folder = full_folder(c_.save_to->text());
    if (!folder) {
        prompts_.warning(this, text_of("add_title"),
                         text_of("bad_folder") + QLatin1Char('\n') + c_.save_to->text().trimmed());
        return;
    }

    AddOptions common;
    if (!folder->isEmpty()) {
        common.dest_dir = folder->toStdString();
    }
    common.connections = c_.connections->value();
    common.headers = headers_;
    common.start = !c_.only_queue->isChecked();
    if (c_.schedule_at->isChecked()) {
        common.scheduled_at = static_cast<double>(c_.schedule_time->dateTime().toSecsSinceEpoch());
    }
    common.sha256 = sha256.toStdString();
    if (const SignIn who = sign_in(); !who.user.empty()) {
        common.extra = with_credentials(common.extra.value_or(nlohmann::json::object()), who.user,
                                        who.password);
    }

    const bool single = urls.size() == 1;
    std::vector<QString> added_now;
    for (const QString& url : urls) {
        if (added_.count(url) != 0) {
            continue;
        }
        AddOptions options = common;
        const std::string link = url.toStdString();
        // A check result counts only for the link it was made for; so does the name it filled
        // in, while a name the user typed stays.
        const bool checked_link = single && info_ && info_->url == link;
        QString name = single ? c_.file_name->text().trimmed() : QString();
        if (!checked_link && !filled_name_.isEmpty() && name == filled_name_) {
            name.clear();
        }
        if (!name.isEmpty()) {
            options.filename = name.toStdString();
        } else if (checked_link) {
            options.filename = info_->filename;
        } else {
            options.filename = sanitize_filename(filename_from_url(link));
        }
        if (checked_link) {
            options.size = info_->size;
        }
        if (!add_one(url, options)) {
            added_.insert(added_now.begin(), added_now.end());
            return;
        }
        added_now.push_back(url);
    }
    accept();
}

bool AddDialog::add_one(const QString& url, const AddOptions& options) {
    try {
        try {
            manager_.add(url.toStdString(), options);
        } catch (const DuplicateError&) {
            if (prompts_.question(this, text_of("dup_title"),
                                  text_of("dup_msg") + QLatin1Char('\n') + url)) {
                AddOptions again = options;
                again.allow_duplicate = true;
                manager_.add(url.toStdString(), again);
            }
        }
        return true;
    } catch (const std::exception& e) {
        program_log().error("adding a download failed: " + url.toStdString(),
                            std::current_exception());
        prompts_.warning(this, text_of("add_title"),
                         text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace orvex::ui
