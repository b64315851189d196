#pragma once
// The Video dialog: reads a video or playlist page through the media extractor in the background,
// shows title, channel, duration and thumbnail, and adds one "video" download per chosen entry
// with the chosen maximum quality, format and folder.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QDialog>

#include "core/video/video_info.hpp"
#include "ui/common/prompts.hpp"
#include "ui/common/run_bg.hpp"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvex {
class Manager;
}

namespace orvex::ui {

class FolderRow;

class VideoDialog : public QDialog {
    Q_OBJECT

  public:
    // With `url` the page is read at once.
    VideoDialog(Manager& manager, QWidget* parent, const QString& url = {},
                Prompts prompts = Prompts::message_boxes());

    // The controls, for the window's tests and the screenshot program. `ffmpeg_warning` is null
    // when an FFmpeg was found when the dialog was built.
    struct Controls {
        QLineEdit* link;
        QPushButton* fetch;
        QLabel* note;
        QLabel* ffmpeg_warning;
        QLabel* thumbnail;
        QLabel* info;
        QComboBox* quality;
        QComboBox* format;
        FolderRow* save_to;
        QListWidget* playlist;
        QLabel* playlist_label;
        QCheckBox* select_all;
        QDialogButtonBox* buttons;
    };
    const Controls& controls() const { return c_; }

    const std::optional<VideoInfo>& meta() const { return meta_; }
    bool fetching() const { return fetch_call_ && fetch_call_->pending(); }
    bool fetching_thumbnail() const { return thumb_call_ && thumb_call_->pending(); }

    void fetch();
    void accept_add();

  private:
    void fetched(BgOutcome<VideoInfo> outcome);
    void thumb(BgOutcome<std::string> outcome);
    void toggle_all(bool on);
    void show_info(const VideoInfo& info);
    void show_playlist(const VideoInfo& info);
    void enable_qualities(const VideoInfo& info);
    // OK only while the link field holds the link the information was read for.
    void update_ok();

    Manager& manager_;
    Prompts prompts_;
    Controls c_{};
    std::optional<VideoInfo> meta_;
    QString meta_link_;
    std::shared_ptr<BgCall> fetch_call_;
    std::shared_ptr<BgCall> thumb_call_;
    // Entries added by an earlier OK that failed part-way (index in the list, or -1 for the
    // single video): never added twice.
    std::set<int> added_;
};

// Whole seconds as H:MM:SS (hours without leading zeros).
QString fmt_duration(double seconds);

}  // namespace orvex::ui
