/*
 * Runs the Video dialog. fetch() checks the link and reads the page in the background through
 * lookups::video_page. fetched() stores the result in meta_, fills the info text, the playlist and
 * the quality list, and starts a second background read for the thumbnail. update_ok() enables OK
 * only while the trimmed link field equals meta_link_, the link of the last good read.
 * accept_add() turns the chosen quality and format into one shared extra object, then adds a
 * download for each wanted entry and records it in added_, so a repeated OK skips entries already
 * added.
 */
#include "ui/dialogs/video_dialog.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/log/log.hpp"
#include "core/manager/limits.hpp"
#include "core/manager/lookups.hpp"
#include "core/manager/manager.hpp"
#include "ui/common/folder_text.hpp"
#include "ui/common/is_http.hpp"
#include "ui/common/texts.hpp"
#include "ui/dialogs/folder_row.hpp"

namespace orvex::ui {
namespace {

// The thumbnail label's fixed size; thumb() scales each image to fit this box and keeps its aspect
// ratio.
constexpr int kThumbWidth = 220;
constexpr int kThumbHeight = 124;
constexpr int kPlaylistHeight = 180;
// A larger "thumbnail" is dropped, not buffered.
constexpr std::size_t kThumbMaxBytes = 4 * 1024 * 1024;

// Page titles and channel names come from the page: shown escaped inside the rich text.
QString escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

}  // namespace

// Floors before splitting, so part of a second is dropped; e.g. 3725.4 gives whole 3725, hours
// 3725/3600 = 1, minutes 3725/60 = 62 % 60 = 2, seconds 5, shown as "1:02:05".
QString fmt_duration(double seconds) {
    const auto whole = static_cast<long long>(std::floor(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

VideoDialog::VideoDialog(Manager& manager, QWidget* parent, const QString& url, Prompts prompts)
    : QDialog(parent), manager_(manager), prompts_(std::move(prompts)) {
    setWindowTitle(text_of("video_title"));
    setMinimumWidth(620);
    auto* layout = new QVBoxLayout(this);

    auto* link_row = new QHBoxLayout;
    c_.link = new QLineEdit(url, this);
    c_.link->setPlaceholderText(QStringLiteral("https://"));
    c_.fetch = new QPushButton(label_of("fetch"), this);
    link_row->addWidget(c_.link, 1);
    link_row->addWidget(c_.fetch);
    layout->addLayout(link_row);

    c_.note = new QLabel(text_of("video_note"), this);
    c_.note->setObjectName(QStringLiteral("hint"));
    c_.note->setWordWrap(true);
    layout->addWidget(c_.note);
    // Looked up once, when the dialog is built; the warning label exists only when the lookup
    // failed.
    if (!lookups::ffmpeg_found()) {
        c_.ffmpeg_warning = new QLabel(text_of("no_ffmpeg"), this);
        c_.ffmpeg_warning->setObjectName(QStringLiteral("warn"));
        c_.ffmpeg_warning->setWordWrap(true);
        layout->addWidget(c_.ffmpeg_warning);
    }

    auto* info_row = new QHBoxLayout;
    c_.thumbnail = new QLabel(this);
    c_.thumbnail->setFixedSize(kThumbWidth, kThumbHeight);
    c_.thumbnail->setAlignment(Qt::AlignCenter);
    c_.thumbnail->setStyleSheet(QStringLiteral("border: 1px solid #444; border-radius: 6px;"));
    c_.info = new QLabel(this);
    c_.info->setWordWrap(true);
    c_.info->setAlignment(Qt::AlignTop);
    c_.info->setTextFormat(Qt::RichText);
    info_row->addWidget(c_.thumbnail);
    info_row->addWidget(c_.info, 1);
    layout->addLayout(info_row);

    auto* form = new QFormLayout;
    c_.quality = new QComboBox(this);
    // The first entry holds an invalid QVariant, which means no height cap; enable_qualities()
    // skips row 0, and accept_add() sends it as a JSON null height.
    c_.quality->addItem(text_of("best"), QVariant());
    for (int height : QUALITIES) {
        c_.quality->addItem(
            height == 2160 ? QStringLiteral("4K (2160p)") : QStringLiteral("%1p").arg(height),
            height);
    }
    form->addRow(label_of("quality"), c_.quality);
    c_.format = new QComboBox(this);
    c_.format->addItem(QStringLiteral("MP4"), QStringLiteral("mp4"));
    c_.format->addItem(QStringLiteral("WebM"), QStringLiteral("webm"));
    c_.format->addItem(text_of("audio_mp3"), QStringLiteral("mp3"));
    form->addRow(label_of("format"), c_.format);
    c_.save_to = new FolderRow(QString::fromStdString(manager_.target_dir("video")),
                               text_of("save_to"), this);
    form->addRow(label_of("save_to"), c_.save_to);
    layout->addLayout(form);

    c_.playlist = new QListWidget(this);
    c_.playlist->setMinimumHeight(kPlaylistHeight);
    c_.playlist_label = new QLabel(this);
    c_.select_all = new QCheckBox(label_of("select_all"), this);
    c_.select_all->setChecked(true);
    // All three start hidden; show_playlist() shows them together only when the page is a
    // playlist.
    for (QWidget* w : {static_cast<QWidget*>(c_.playlist), static_cast<QWidget*>(c_.playlist_label),
                       static_cast<QWidget*>(c_.select_all)}) {
        w->hide();
        layout->addWidget(w);
    }

    c_.buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    c_.buttons->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    c_.buttons->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    // Off until a read succeeds for the link now in the field; update_ok() turns it back on.
    c_.buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(c_.buttons);

    connect(c_.fetch, &QPushButton::clicked, this, [this] { fetch(); });
    // Editing the link after a read turns OK off until the same link is typed back or read again.
    connect(c_.link, &QLineEdit::textChanged, this, [this] { update_ok(); });
    connect(c_.select_all, &QCheckBox::toggled, this, [this](bool on) { toggle_all(on); });
    connect(c_.buttons, &QDialogButtonBox::accepted, this, [this] { accept_add(); });
    connect(c_.buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (!url.isEmpty()) {
        fetch();
    }
}

void VideoDialog::fetch() {
    const QString link = c_.link->text().trimmed();
    // A link that is_http rejects is not sent off; the message is escaped because the info label
    // shows rich text.
    if (!is_http(link)) {
        c_.info->setText(text_of("bad_url").toHtmlEscaped());
        return;
    }
    c_.info->setText(text_of("checking").toHtmlEscaped());
    // Fetch stays off until fetched() runs, so the button cannot start a second read while one is
    // pending.
    c_.fetch->setEnabled(false);
    fetch_call_ = run_bg(
        [url = link.toStdString(), proxy = setting_text(manager_.settings(), "proxy")] {
            return lookups::video_page(url, proxy);
        },
        this,
        [this, link](BgOutcome<VideoInfo> outcome) {
            // The link is recorded only on success, and fetched() pairs it with meta_; update_ok()
            // and accept_add() compare both against the field.
            if (outcome.result) {
                meta_link_ = link;
            }
            fetched(std::move(outcome));
        });
}

void VideoDialog::fetched(BgOutcome<VideoInfo> outcome) {
    c_.fetch->setEnabled(true);
    // An earlier page's result is dropped as well, so OK turns off and no stale entries can be
    // added.
    if (outcome.error) {
        c_.info->setText(error_sentence(outcome.error, error_codes::kOther).toHtmlEscaped());
        meta_.reset();
        update_ok();
        return;
    }
    meta_ = std::move(outcome.result);
    // A new page starts with an empty added_, so indices added from the previous page are not
    // skipped.
    added_.clear();
    update_ok();
    show_info(*meta_);
    // The thumbnail is optional; with a missing or empty URL the label keeps whatever it showed
    // before.
    if (meta_->thumbnail && !meta_->thumbnail->empty()) {
        thumb_call_ = run_bg(
            [url = *meta_->thumbnail, proxy = setting_text(manager_.settings(), "proxy")] {
                return lookups::small_file(url, kThumbMaxBytes, proxy);
            },
            this, [this](BgOutcome<std::string> body) { thumb(std::move(body)); });
    }
    show_playlist(*meta_);
    enable_qualities(*meta_);
}

void VideoDialog::show_info(const VideoInfo& info) {
    QStringList lines{QStringLiteral("<b>%1</b>").arg(escaped(info.title))};
    if (!info.uploader.empty()) {
        lines.append(text_of("uploader").toHtmlEscaped() + QStringLiteral(": ") +
                     escaped(info.uploader));
    }
    // An absent or zero duration adds no line.
    if (info.duration && *info.duration != 0) {
        lines.append(text_of("duration").toHtmlEscaped() + QStringLiteral(": ") +
                     fmt_duration(*info.duration));
    }
    c_.info->setText(lines.join(QStringLiteral("<br>")));
}

void VideoDialog::show_playlist(const VideoInfo& info) {
    c_.playlist->clear();
    const bool playlist = info.is_playlist;
    if (playlist) {
        for (const PlaylistEntry& entry : info.entries) {
            auto* line = new QListWidgetItem(QString::fromStdString(entry.title), c_.playlist);
            // Each entry can be checked and starts checked; its URL is kept under Qt::UserRole for
            // accept_add().
            line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
            line->setCheckState(Qt::Checked);
            line->setData(Qt::UserRole, QString::fromStdString(entry.url));
        }
        c_.playlist_label->setText(
            text_of("playlist_n", {{"n", static_cast<long long>(info.entries.size())}}));
        // Blocks toggled() while resetting the box, so toggle_all() does not run again over items
        // that were just added checked.
        const QSignalBlocker quiet(c_.select_all);
        c_.select_all->setChecked(true);
    }
    c_.playlist->setVisible(playlist);
    c_.playlist_label->setVisible(playlist);
    c_.select_all->setVisible(playlist);
}

void VideoDialog::enable_qualities(const VideoInfo& info) {
    // Disabling single rows depends on the combo box using its default QStandardItemModel.
    auto* model = qobject_cast<QStandardItemModel*>(c_.quality->model());
    for (int row = 1; row < c_.quality->count(); ++row) {
        const int height = c_.quality->itemData(row).toInt();
        // A height is offered when the page lists no heights or any listed height reaches it; e.g.
        // with heights {720, 1080}, a 1080 row stays enabled and a 1440 row is disabled.
        const bool offered =
            info.heights.empty() || std::any_of(info.heights.begin(), info.heights.end(),
                                                [&](int h) { return h >= height; });
        model->item(row)->setEnabled(offered);
    }
}

void VideoDialog::thumb(BgOutcome<std::string> outcome) {
    // A failed read or an empty body leaves the label unchanged; the result is read only after the
    // error check.
    if (outcome.error || outcome.result->empty()) {
        return;
    }
    QImage image;
    // Qt picks the decoder from the bytes; data that will not decode is ignored.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(outcome.result->data()),
                            static_cast<int>(outcome.result->size()))) {
        return;
    }
    c_.thumbnail->setPixmap(QPixmap::fromImage(
        image.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void VideoDialog::toggle_all(bool on) {
    for (int row = 0; row < c_.playlist->count(); ++row) {
        c_.playlist->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void VideoDialog::update_ok() {
    c_.buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(meta_.has_value() && c_.link->text().trimmed() == meta_link_);
}

void VideoDialog::accept_add() {
    // The same test as update_ok(), repeated because accept_add() is public and can be called
    // while OK is disabled.
    if (!meta_ || c_.link->text().trimmed() != meta_link_) {
        return;
    }
    // full_folder() gives no value for a path that is not full; an empty result leaves dest_dir
    // unset further down.
    const std::optional<QString> folder = full_folder(c_.save_to->text());
    if (!folder) {
        prompts_.warning(this, text_of("video_title"),
                         text_of("bad_folder") + QLatin1Char('\n') + c_.save_to->text().trimmed());
        return;
    }
    const QVariant height = c_.quality->currentData();
    const QString format = c_.format->currentData().toString();
    // One extra object serves every entry: a null height for Best, the container webm only for
    // WebM (MP3 keeps mp4), and audio_only only for MP3.
    const nlohmann::json extra = {
        {"height", height.isValid() ? nlohmann::json(height.toInt()) : nlohmann::json()},
        {"container", format == QStringLiteral("webm") ? "webm" : "mp4"},
        {"audio_only", format == QStringLiteral("mp3")},
    };

    struct Wanted {
        int index;  // the playlist line, or -1 for the single video
        std::string url;
        std::string title;
    };
    std::vector<Wanted> wanted;
    if (meta_->is_playlist) {
        for (int row = 0; row < c_.playlist->count(); ++row) {
            const QListWidgetItem* line = c_.playlist->item(row);
            if (line->checkState() == Qt::Checked) {
                wanted.push_back({row, line->data(Qt::UserRole).toString().toStdString(),
                                  line->text().toStdString()});
            }
        }
    } else {
        // A single video uses index -1, the link that was read and the page title.
        wanted.push_back({-1, meta_link_.toStdString(), meta_->title});
    }

    for (const Wanted& entry : wanted) {
        // Entries added by an earlier OK that then failed are skipped, so nothing is added twice.
        if (added_.count(entry.index) != 0) {
            continue;
        }
        AddOptions options;
        options.filename = entry.title;
        if (!folder->isEmpty()) {
            options.dest_dir = folder->toStdString();
        }
        options.kind = ItemKind::video;
        options.extra = extra;
        // Each video download allows duplicates and uses a single connection.
        options.allow_duplicate = true;
        options.connections = 1;
        try {
            manager_.add(entry.url, options);
        } catch (const std::exception& e) {
            program_log().error("adding a video download failed: " + entry.url,
                                std::current_exception());
            prompts_.warning(
                this, text_of("video_title"),
                text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return;
        }
        added_.insert(entry.index);
    }
    // Closes only once every wanted entry was added; a playlist with nothing checked adds nothing
    // and still closes.
    accept();
}

}  // namespace orvex::ui
