// The Video dialog with yt-dlp replaced by a script that prints what the test scripts.
#include <gtest/gtest.h>

#include <fstream>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>

#include "dialog_env.hpp"
#include "fixture_server.hpp"
#include "scoped_env.hpp"
#include "ui/dialogs/folder_row.hpp"
#include "ui/dialogs/video_dialog.hpp"

namespace orvex::ui {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::pump_until;

// Each test gets a PATH that holds only the sandbox's bin folder, set through path_var_. The
// dialog can then find only the shell scripts this fixture writes there. The scripts still run
// because their first line names /bin/sh by its full path.
class VideoDialogTest : public testing::ManagerFixture {
  protected:
    VideoDialogTest() : path_var_("PATH", (sandbox.root() / "bin").string()) {
        fs::create_directories(sandbox.root() / "bin");
        // The fake yt-dlp prints the contents of ORVEX_FAKE_OUT to stdout and ORVEX_FAKE_ERR to
        // stderr. It exits with ORVEX_FAKE_STATUS, or 0 when that variable is unset or empty, so a
        // test that never calls script() gets empty output and success.
        write_program("yt-dlp",
                      "#!/bin/sh\n"
                      "printf '%s' \"$ORVEX_FAKE_OUT\"\n"
                      "printf '%s' \"$ORVEX_FAKE_ERR\" >&2\n"
                      "exit \"${ORVEX_FAKE_STATUS:-0}\"\n");
    }

    // The std::ofstream temporary is flushed and closed at the end of its statement, before the
    // permission change. owner_all replaces the file's permissions with read, write and execute
    // for the owner, so the file can be run as a program.
    void write_program(const std::string& name, const std::string& text) {
        const fs::path file = sandbox.root() / "bin" / name;
        std::ofstream(file) << text;
        fs::permissions(file, fs::perms::owner_all);
    }

    // What the stand-in prints and how it ends.
    void script(const json& out, const std::string& err = "", int status = 0) {
        // optional::emplace destroys the ScopedEnv already held before building the new one, so
        // calling script() again in a loop replaces all three values. A null json becomes empty
        // output rather than the text "null", which gives the failure cases nothing on stdout.
        out_.emplace("ORVEX_FAKE_OUT", out.is_null() ? std::string() : out.dump());
        err_.emplace("ORVEX_FAKE_ERR", err);
        status_.emplace("ORVEX_FAKE_STATUS", std::to_string(status));
    }

    // The dialog is built with no parent and with the fixture's prompt recorder, then the event
    // loop is pumped until the fetch started by the constructor ends. A timeout is only an EXPECT
    // failure, so the dialog is still returned and the test goes on.
    std::unique_ptr<VideoDialog> open(const QString& url) {
        auto dialog = std::make_unique<VideoDialog>(*manager, nullptr, url, boxes.prompts());
        EXPECT_TRUE(pump_until([&] { return !dialog->fetching(); }));
        return dialog;
    }

    // Builds the JSON shape the dialog reads for a single video. Each height becomes one avc1/mp4a
    // format, and "duration" is set only when given, so the "no duration" case leaves the key out
    // entirely.
    static json single(std::vector<int> heights, std::optional<double> duration = std::nullopt) {
        json formats = json::array();
        for (int h : heights) {
            formats.push_back({{"height", h}, {"vcodec", "avc1"}, {"acodec", "mp4a"}});
        }
        json info = {{"title", "A clip"}, {"uploader", "Channel One"}, {"formats", formats}};
        if (duration) {
            info["duration"] = *duration;
        }
        return info;
    }

    // Entries are numbered from 1, so list row 1 is "Entry 2" with link e2. The selection test
    // depends on this off-by-one.
    static json playlist(int n) {
        json entries = json::array();
        for (int i = 1; i <= n; ++i) {
            entries.push_back({{"title", "Entry " + std::to_string(i)},
                               {"url", "https://video.example/e" + std::to_string(i)}});
        }
        return {{"_type", "playlist"}, {"title", "A list"}, {"entries", entries}};
    }

    static bool ok_enabled(const VideoDialog& d) {
        return d.controls().buttons->button(QDialogButtonBox::Ok)->isEnabled();
    }

    // Collects the enabled flag of each row of the quality combo box, in row order. This assumes
    // the combo box's model is a QStandardItemModel. Row 0 is the "best" choice and the rows after
    // it are heights.
    static std::vector<bool> quality_enabled(const VideoDialog& d) {
        auto* model = qobject_cast<QStandardItemModel*>(d.controls().quality->model());
        std::vector<bool> enabled;
        for (int row = 0; row < model->rowCount(); ++row) {
            enabled.push_back(model->item(row)->isEnabled());
        }
        return enabled;
    }

    const QString page = QStringLiteral("https://video.example/watch?v=1");

  private:
    // Members are built in declaration order, so PATH is replaced before anything else. The three
    // optional variables stay unset until script() is first called.
    test::ScopedEnv path_var_;
    std::optional<test::ScopedEnv> out_;
    std::optional<test::ScopedEnv> err_;
    std::optional<test::ScopedEnv> status_;
};

// An empty link starts no fetch, leaves no metadata and keeps OK disabled. The save folder still
// defaults to the downloads folder. Calling fetch() on text without an http or https scheme only
// writes the message into the info label.
TEST_F(VideoDialogTest, WithoutALinkNothingIsFetchedAndOkWaits) {
    auto d = open(QString());
    EXPECT_FALSE(d->meta());
    EXPECT_FALSE(ok_enabled(*d));
    EXPECT_EQ(d->controls().save_to->text(), QString::fromStdString(downloads().string()));
    d->controls().link->setText(QStringLiteral("not a link"));
    d->fetch();
    EXPECT_EQ(d->controls().info->text(),
              QStringLiteral("Invalid link (must start with http or https)"));
}

// Durations are shown as h:mm:ss, for example 3725 s = 1 h 2 min 5 s → "1:02:05". A duration of 0
// is dropped just like a missing one. The expected quality rows are enabled up to the tallest
// format: with 360/720/1080 the first five rows are on, including 480, which no format has. A
// playlist leaves every row enabled.
TEST_F(VideoDialogTest, TheInformationLinesAndTheQualitiesOffered) {
    const struct {
        const char* name;
        json info;
        QString text;
        std::vector<bool> qualities;  // best, 360 .. 2160
    } cases[] = {
        {"1080p with duration",
         single({360, 720, 1080}, 3725),
         QStringLiteral("<b>A clip</b><br>Channel: Channel One<br>Duration: 1:02:05"),
         {true, true, true, true, true, false, false}},
        {"2160p, 59 s",
         single({2160}, 59),
         QStringLiteral("<b>A clip</b><br>Channel: Channel One<br>Duration: 0:00:59"),
         {true, true, true, true, true, true, true}},
        {"no duration",
         single({480}),
         QStringLiteral("<b>A clip</b><br>Channel: Channel One"),
         {true, true, true, false, false, false, false}},
        {"zero duration",
         single({480}, 0),
         QStringLiteral("<b>A clip</b><br>Channel: Channel One"),
         {true, true, true, false, false, false, false}},
        {"playlist",
         playlist(2),
         QStringLiteral("<b>A list</b>"),
         {true, true, true, true, true, true, true}},
    };
    // The same fixture serves all the cases: script() swaps the fake output, and each iteration
    // opens a new dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.info);
        auto d = open(page);
        ASSERT_TRUE(d->meta());
        EXPECT_TRUE(ok_enabled(*d));
        EXPECT_EQ(d->controls().info->text(), c.text);
        EXPECT_EQ(quality_enabled(*d), c.qualities);
    }
}

// Titles and channel names come from the page: shown, never interpreted.
TEST_F(VideoDialogTest, OutsideTextIsShownEscaped) {
    // In the expected text, <, >, " and & from the page become entities. The dialog's own <b> and
    // <br> stay as markup.
    json info = single({720}, 10);
    info["title"] = "<img src=\"/dev/stdin\"> & co";
    info["uploader"] = "<b>x</b>";
    script(info);
    auto d = open(page);
    EXPECT_EQ(d->controls().info->text(),
              QStringLiteral("<b>&lt;img src=&quot;/dev/stdin&quot;&gt; &amp; co</b><br>Channel: "
                             "&lt;b&gt;x&lt;/b&gt;<br>Duration: 0:00:10"));
}

// The fake exits with status 1 and writes no stdout, so only the stderr line decides the message.
// An "Unsupported URL" line maps to err_unsupported, and any other ERROR line falls back to
// err_other.
TEST_F(VideoDialogTest, AFailedFetchShowsTheSentenceOfItsCode) {
    const struct {
        const char* err;
        std::string expected;
    } cases[] = {
        {"ERROR: Unsupported URL: https://video.example/watch?v=1", i18n::tr("err_unsupported")},
        {"ERROR: [generic] something odd", i18n::tr("err_other")},
    };
    for (const auto& c : cases) {
        script(json(), c.err, 1);
        auto d = open(page);
        EXPECT_FALSE(d->meta());
        EXPECT_FALSE(ok_enabled(*d));
        EXPECT_EQ(d->controls().info->text(), QString::fromStdString(c.expected)) << c.err;
    }
}

// Every entry starts checked. Unchecking select_all unchecks them all. Checking three rows by hand
// must not re-check select_all, because not every row is checked. OK then adds one video item per
// checked entry, in row order, named after the entry's title, with one connection and the default
// folder.
TEST_F(VideoDialogTest, APlaylistOfTwelveAddsTheThreeCheckedEntries) {
    script(playlist(12));
    auto d = open(page);
    const auto& w = d->controls();
    ASSERT_EQ(w.playlist->count(), 12);
    EXPECT_FALSE(w.playlist->isHidden());
    EXPECT_FALSE(w.select_all->isHidden());
    EXPECT_EQ(w.playlist_label->text(),
              QStringLiteral("Playlist with 12 items - pick what to download"));
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(w.playlist->item(row)->checkState(), Qt::Checked);
    }
    w.select_all->setChecked(false);
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(w.playlist->item(row)->checkState(), Qt::Unchecked);
    }
    for (int row : {1, 4, 11}) {
        w.playlist->item(row)->setCheckState(Qt::Checked);
    }
    EXPECT_FALSE(w.select_all->isChecked());
    w.buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const auto list = items();
    ASSERT_EQ(list.size(), 3u);
    const char* titles[] = {"Entry 2", "Entry 5", "Entry 12"};
    const char* urls[] = {"https://video.example/e2", "https://video.example/e5",
                          "https://video.example/e12"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].kind, ItemKind::video);
        EXPECT_EQ(list[i].filename, titles[i]);
        EXPECT_EQ(list[i].url, urls[i]);
        EXPECT_EQ(list[i].connections, 1);
        EXPECT_EQ(list[i].dest_dir, downloads().string());
    }
}

// Quality row 0 ("best") stores a null height, while rows 3 and 4 store 720 and 1080. Format row 1
// gives webm, and format row 2 gives audio only with an mp4 container. items().back() is the item
// added last, because each case adds one more.
TEST_F(VideoDialogTest, TheExtraMapFollowsQualityAndFormat) {
    const struct {
        int quality_row;
        int format_row;
        json extra;
    } cases[] = {
        {0, 0, {{"height", nullptr}, {"container", "mp4"}, {"audio_only", false}}},
        {4, 1, {{"height", 1080}, {"container", "webm"}, {"audio_only", false}}},
        {3, 2, {{"height", 720}, {"container", "mp4"}, {"audio_only", true}}},
        {0, 2, {{"height", nullptr}, {"container", "mp4"}, {"audio_only", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.dump());
        script(single({360, 720, 1080}));
        auto d = open(page);
        d->controls().quality->setCurrentIndex(c.quality_row);
        d->controls().format->setCurrentIndex(c.format_row);
        d->accept_add();
        const Item added = items().back();
        EXPECT_EQ(added.url, page.toStdString());
        EXPECT_EQ(added.filename, "A clip");
        EXPECT_EQ(added.extra["height"], c.extra["height"]);
        EXPECT_EQ(added.extra["container"], c.extra["container"]);
        EXPECT_EQ(added.extra["audio_only"], c.extra["audio_only"]);
    }
    // The same link again adds another download.
    EXPECT_EQ(items().size(), std::size(cases));
}

// The fetched information belongs to the link it was read for.
TEST_F(VideoDialogTest, EditingTheLinkAfterAFetchHoldsOkBack) {
    // Changing the link after a fetch disables OK, and accept_add() then adds nothing. Restoring
    // the same link with leading spaces enables OK again, so the comparison ignores surrounding
    // white space.
    script(single({720}));
    auto d = open(page);
    ASSERT_TRUE(ok_enabled(*d));
    d->controls().link->setText(QStringLiteral("https://video.example/watch?v=2"));
    EXPECT_FALSE(ok_enabled(*d));
    d->accept_add();
    EXPECT_TRUE(items().empty());
    d->controls().link->setText(QStringLiteral("  ") + page);
    EXPECT_TRUE(ok_enabled(*d));
}

// With PATH limited to the sandbox, no ffmpeg is found at first and the warning label exists with
// object name "warn". After a fake ffmpeg is written, a new dialog creates no label at all, so the
// pointer is null rather than a hidden widget.
TEST_F(VideoDialogTest, TheFfmpegLineShowsOnlyWithoutFfmpeg) {
    {
        auto d = open(QString());
        ASSERT_NE(d->controls().ffmpeg_warning, nullptr);
        EXPECT_EQ(d->controls().ffmpeg_warning->objectName(), QStringLiteral("warn"));
        EXPECT_EQ(d->controls().ffmpeg_warning->text(),
                  QStringLiteral("FFmpeg not found: merging and MP3 are unavailable."));
    }
    write_program("ffmpeg", "#!/bin/sh\nexit 0\n");
    auto d = open(QString());
    EXPECT_EQ(d->controls().ffmpeg_warning, nullptr);
}

// A 640×360 PNG is scaled to keep its aspect ratio within a 220-wide box: 220 × 360 / 640 =
// 123.75, rounded to 124. The broken body cannot be decoded, /missing.png is never registered on
// the server, and /big.png exceeds the size cap, so none of these three may set a pixmap.
TEST_F(VideoDialogTest, TheThumbnailIsFetchedAndScaledIntoItsBox) {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::FixtureServer server;
    server.add_text("/thumb.png", png.toStdString(), "image/png");
    server.add_text("/broken.png", "not an image", "image/png");
    // A decodable picture followed by 5 MiB: over the cap, so never shown.
    server.add_text("/big.png", png.toStdString() + std::string(5 * 1024 * 1024, '\0'),
                    "image/png");
    const struct {
        const char* path;
        bool shown;
    } cases[] = {
        {"/thumb.png", true}, {"/broken.png", false}, {"/missing.png", false}, {"/big.png", false}};
    for (const auto& c : cases) {
        json info = single({720});
        info["thumbnail"] = server.url(c.path);
        script(info);
        auto d = open(page);
        // The thumbnail download runs after the information fetch, so a second wait is needed
        // before reading the label.
        ASSERT_TRUE(pump_until([&] { return !d->fetching_thumbnail(); }));
        const QPixmap shown = d->controls().thumbnail->pixmap();
        EXPECT_EQ(!shown.isNull(), c.shown) << c.path;
        if (c.shown) {
            EXPECT_EQ(shown.size(), QSize(220, 124));
        }
    }
}

// A relative save folder such as "videos" is rejected with exactly one warning box. The dialog
// stays open and nothing is added.
TEST_F(VideoDialogTest, ARelativeFolderIsRefused) {
    script(single({720}));
    auto d = open(page);
    d->controls().save_to->edit()->setText(QStringLiteral("videos"));
    d->accept_add();
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_TRUE(items().empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "warning");
}

}  // namespace
}  // namespace orvex::ui
