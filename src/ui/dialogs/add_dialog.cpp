#include "ui/dialogs/add_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "core/log/log.hpp"
#include "core/manager/credentials.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "core/utils/file_names.hpp"
#include "core/utils/format.hpp"
#include "ui/common/folder_text.hpp"
#include "ui/common/is_http.hpp"
#include "ui/common/links_in_text.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/texts.hpp"
#include "ui/dialogs/finish_boxes.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/limit_fields.hpp"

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

// The wait pointer while a batch is added: thousands of links take seconds.
class WaitPointer {
  public:
    WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitPointer() { QApplication::restoreOverrideCursor(); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;
};

bool is_sha256_text(const QString& text) {
    static const QRegularExpression kHex64(QStringLiteral("^[0-9a-f]{64}$"));
    return text.isEmpty() || kHex64.match(text).hasMatch();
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
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(text_of("urls"), this));
    header->addStretch(1);
    header->addWidget(make_import_button());
    layout->addLayout(header);
    c_.urls = new QPlainTextEdit(this);
    c_.urls->setFixedHeight(80);
    c_.urls->setPlaceholderText(QStringLiteral("https://"));
    layout->addWidget(c_.urls);
    layout->addWidget(make_batch_preview());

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
    c_.limits = new LimitFields(
        static_cast<int>(std::clamp<std::int64_t>(setting_int(settings, "connections", 8), 1, 32)),
        0, this);
    c_.connections = c_.limits->connections();
    form->addRow(label_of("connections"), c_.limits);
    c_.sha256 = new QLineEdit(this);
    form->addRow(label_of("sha_optional"), c_.sha256);
    layout->addLayout(form);
    c_.finish = new FinishBoxes(this);
    layout->addWidget(c_.finish);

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
        if (batch().links.size() == 1) {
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

LinkBatch AddDialog::batch() const {
    return expand_links(list_urls());
}

QLabel* AddDialog::make_batch_preview() {
    c_.batch_preview = new QLabel(this);
    c_.batch_preview->setObjectName(QStringLiteral("hint"));
    c_.batch_preview->setTextFormat(Qt::PlainText);
    c_.batch_preview->setWordWrap(true);
    c_.batch_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c_.batch_preview->hide();
    connect(c_.urls, &QPlainTextEdit::textChanged, this, [this] { show_batch_preview(); });
    return c_.batch_preview;
}

QPushButton* AddDialog::make_import_button() {
    c_.import_links = new QPushButton(label_of("import_links"), this);
    connect(c_.import_links, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, text_of("import_links"), QDir::homePath(), text_of("import_filter"));
        if (!path.isEmpty()) {
            import_links(path);
        }
    });
    return c_.import_links;
}

void AddDialog::show_batch_preview() {
    const QString preview = batch_preview(batch());
    c_.batch_preview->setText(preview);
    c_.batch_preview->setVisible(!preview.isEmpty());
}

void AddDialog::import_links(const QString& path) {
    const std::optional<QStringList> links = links_in_file(path);
    if (!links || links->isEmpty()) {
        prompts_.warning(this, text_of("add_title"),
                         text_of(links ? "import_none" : "import_unreadable") + QLatin1Char('\n') +
                             QDir::toNativeSeparators(path));
        return;
    }
    QString text = c_.urls->toPlainText();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        text += QLatin1Char('\n');
    }
    c_.urls->setPlainText(text + links->join(QLatin1Char('\n')));
}

void AddDialog::check() {
    const LinkBatch links = batch();
    if (!links.problem.isEmpty()) {
        c_.info->setText(links.problem);
        return;
    }
    const QStringList& urls = links.links;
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
    const LinkBatch links = batch();
    if (!links.problem.isEmpty()) {
        prompts_.warning(this, text_of("add_title"), links.problem);
        return;
    }
    const QStringList& urls = links.links;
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
    nlohmann::json extra =
        with_speed_limit(nlohmann::json::object(), c_.limits->speed_limit_bytes());
    c_.finish->fill(extra);
    if (const SignIn who = sign_in(); !who.user.empty()) {
        extra = with_credentials(std::move(extra), who.user, who.password);
    }
    if (!extra.empty()) {
        common.extra = std::move(extra);
    }

    // Links an earlier OK added are left out before duplicates are looked for: they are in the
    // list now because of this dialog.
    QStringList to_add;
    for (const QString& url : urls) {
        if (added_.count(url) == 0) {
            to_add.append(url);
        }
    }
    const DuplicateSort sorted = sort_duplicates(to_add, [this](const QString& url) {
        return manager_.find_duplicate(url.toStdString()).has_value();
    });
    // One message for all duplicates: a batch of hundreds must not ask hundreds of times.
    bool add_again = false;
    const QString duplicates = duplicates_message(sorted);
    if (!sorted.in_list.isEmpty()) {
        add_again = prompts_.question(this, text_of("dup_title"), duplicates);
    } else if (!duplicates.isEmpty()) {
        prompts_.information(this, text_of("dup_title"), duplicates);
    }

    const bool single = urls.size() == 1;
    const QSet<QString> in_list(sorted.in_list.begin(), sorted.in_list.end());
    std::vector<QString> added_now;
    QString failure;
    std::optional<WaitPointer> waiting(std::in_place);
    for (const QString& url : sorted.unique) {
        const bool duplicate = in_list.contains(url);
        if (duplicate && !add_again) {
            continue;
        }
        AddOptions options = common;
        options.allow_duplicate = duplicate;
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
        failure = add_one(url, options);
        if (!failure.isEmpty()) {
            break;
        }
        added_now.push_back(url);
    }
    waiting.reset();
    if (!failure.isEmpty()) {
        added_.insert(added_now.begin(), added_now.end());
        prompts_.warning(this, text_of("add_title"), failure);
        return;
    }
    accept();
}

QString AddDialog::add_one(const QString& url, const AddOptions& options) {
    try {
        manager_.add(url.toStdString(), options);
        return {};
    } catch (const std::exception& e) {
        program_log().error("adding a download failed: " + url.toStdString(),
                            std::current_exception());
        return text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what());
    }
}

}  // namespace orvex::ui
