// Renders the four dialogs to PNG files, in the dark theme in Arabic (right to left), in the
// light theme in English and in the dark theme in French, for the README's pictures. The Add dialog
// checks a link on a local server, and the Video dialog reads a playlist through a stand-in yt-dlp,
// so the pictures show the dialogs as a user sees them after a check. Usage: render_dialogs
// OUTPUT_FOLDER   (offscreen by default; also runs under xvfb-run)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTabWidget>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n.hpp"
#include "core/manager/manager.hpp"
#include "fixture_server.hpp"
#include "manager_sandbox.hpp"
#include "picture_file.hpp"
#include "qt_app.hpp"
#include "ui/about/about_dialog.hpp"
#include "ui/dialogs/add_dialog.hpp"
#include "ui/dialogs/settings_dialog.hpp"
#include "ui/dialogs/video_dialog.hpp"
#include "ui/theme/theme.hpp"

namespace {

namespace fs = std::filesystem;
using orvex::ui::AboutDialog;
using orvex::ui::AddDialog;
using orvex::ui::SettingsDialog;
using orvex::ui::VideoDialog;

// How long a dialog may take to check its link before its picture is taken anyway.
constexpr std::chrono::milliseconds kCheckLimit = std::chrono::seconds(30);

// Draws a 640 by 360 picture, a diagonal two-colour gradient with a light, partly transparent
// triangle on it. It returns the PNG bytes that the server gives out as the playlist's thumbnail.
std::string thumbnail_png() {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 640, 360);
    sky.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    sky.setColorAt(1, QColor(0xF5, 0x8A, 0x1F));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 255, 255, 220));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygon({QPoint(280, 130), QPoint(280, 230), QPoint(370, 180)}));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Saving into the QBuffer fills png with the encoded file; toStdString keeps its exact bytes,
    // zeros included.
    image.save(&buffer, "PNG");
    return png.toStdString();
}

// A yt-dlp that prints a playlist page's information.
void install_fake_ytdlp(const fs::path& bin, const std::string& thumbnail, bool arabic) {
    // Five entries, each with a title in the chosen language and a URL numbered lesson-1 to
    // lesson-5.
    nlohmann::json entries = nlohmann::json::array();
    const char* en[] = {"Getting started", "Splitting a download into pieces",
                        "Resuming after a crash", "Scheduling the night queue",
                        "Verifying with SHA-256"};
    const char* ar[] = {"البداية", "تقسيم التحميل لأجزاء", "الاستكمال بعد انقطاع",
                        "جدولة التحميل بالليل", "التحقق بـ SHA-256"};
    for (int i = 0; i < 5; ++i) {
        entries.push_back({{"title", arabic ? ar[i] : en[i]},
                           {"url", "https://video.example/lesson-" + std::to_string(i + 1)}});
    }
    // The page as a playlist whose thumbnail is the URL passed in, here the local server's
    // picture.
    const nlohmann::json info = {
        {"_type", "playlist"},
        {"title", arabic ? "دروس مدير التحميلات" : "Download manager lessons"},
        {"uploader", "Orvex"},
        {"thumbnail", thumbnail},
        {"entries", entries}};
    fs::create_directories(bin);
    // The script ignores its arguments and prints the same JSON on every call. The quoted 'EOF'
    // marker stops the shell from expanding anything inside the text.
    std::ofstream(bin / "yt-dlp") << "#!/bin/sh\ncat <<'EOF'\n" << info.dump() << "\nEOF\n";
    // Sets the permissions to owner read, write and execute, so that the script can be run by
    // name.
    fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
}

// Shows the dialog and lets one event pass lay it out and paint it before grab() copies it.
// Returns whether the picture could be saved, and hides the dialog either way.
bool save(QWidget& dialog, const QString& folder, const QString& name) {
    dialog.show();
    QApplication::processEvents();
    const bool saved = orvex::test::save_picture(
        dialog.grab(), fs::path(folder.toStdString()) / name.toStdString());
    dialog.hide();
    return saved;
}

// Desktop operations that do nothing. Autostart is always reported on, so the Settings picture
// shows that box checked, and the extension folder is a path under root.
orvex::ui::DesktopOps desktop(const fs::path& root) {
    orvex::ui::DesktopOps ops;
    ops.is_autostart = [] { return true; };
    ops.set_autostart = [](bool) {};
    ops.extension_dir = [root] { return root / "OrvexDownloadManager" / "extension"; };
    ops.open_folder = [](const fs::path&, bool) {};
    ops.open_file = [](const fs::path&) {};
    return ops;
}

bool render(QApplication& app, orvex::Manager& manager, orvex::test::FixtureServer& server,
            const fs::path& tmp, const QString& folder, const char* theme, const char* lang) {
    // Only Arabic switches the layout to right to left. The language is set both in the translator
    // and in the stored settings, and the theme both in the settings and in the application's
    // style sheet.
    const bool arabic = std::string_view(lang) == "ar";
    orvex::i18n::set_lang(lang);
    manager.set_setting("language", lang);
    manager.set_setting("theme", theme);
    app.setStyleSheet(QString::fromStdString(orvex::theme::stylesheet(theme)));
    app.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The script is written again on each run because its titles follow the language.
    install_fake_ytdlp(tmp / "bin", server.url("/thumb.png"), arabic);
    // For the dark Arabic run the suffix is "-dark-ar.png", which gives files such as
    // dialog-add-dark-ar.png.
    const QString suffix =
        QStringLiteral("-%1-%2.png").arg(QString::fromLatin1(theme), QString::fromLatin1(lang));
    bool ok = true;

    AddDialog add(manager, nullptr,
                  QString::fromStdString(server.url("/ubuntu-24.04.1-desktop-amd64.iso")));
    // Waits until the link check ends or kCheckLimit passes. The wait's result is not looked at,
    // so a slow check still gives a picture.
    orvex::test::pump_until([&] { return !add.checking(); }, kCheckLimit);
    // save() comes before && ok, so each later picture is still taken after an earlier one failed;
    // ok only records that some save failed.
    ok = save(add, folder, QStringLiteral("dialog-add") + suffix) && ok;

    // A link with a numbered range. No wait follows, so this picture shows the dialog as it first
    // appears.
    AddDialog batch(manager, nullptr,
                    QStringLiteral("https://archive.example.org/course/lecture-[01-24].mp4"));
    ok = save(batch, folder, QStringLiteral("dialog-add-batch") + suffix) && ok;

    VideoDialog video(manager, nullptr, QStringLiteral("https://video.example/playlist?list=1"));
    // Both the playlist read and the thumbnail fetch must end before the picture is taken.
    orvex::test::pump_until([&] { return !video.fetching() && !video.fetching_thumbnail(); },
                            kCheckLimit);
    ok = save(video, folder, QStringLiteral("dialog-video") + suffix) && ok;

    SettingsDialog settings(manager, nullptr, desktop(tmp));
    ok = save(settings, folder, QStringLiteral("dialog-settings") + suffix) && ok;
    // The browser tab, with the clipboard watch turned on.
    QTabWidget* tabs = settings.controls().tabs;
    // The tab holding the clipboard box is found by ancestry rather than by a fixed index.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(settings.controls().watch_clipboard)) {
            tabs->setCurrentIndex(i);
        }
    }
    settings.controls().watch_clipboard->setChecked(true);
    ok = save(settings, folder, QStringLiteral("dialog-settings-browser") + suffix) && ok;

    AboutDialog about(manager, nullptr, orvex::ui::UpdateOps{});
    ok = save(about, folder, QStringLiteral("dialog-about") + suffix) && ok;
    return ok;
}

}  // namespace

// Exits with 2 on wrong usage, with 1 when the folder cannot be made or any picture failed, and
// otherwise with 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_dialogs OUTPUT_FOLDER\n");
        return 2;
    }
    // Offscreen is chosen only when neither a platform nor a display is given, so under xvfb-run
    // the DISPLAY it sets is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const orvex::test::ManagerSandbox sandbox;
    const fs::path& tmp = sandbox.root();
    // The sandbox's bin folder goes first on PATH, so the yt-dlp script written there is the one
    // the Video dialog runs.
    const std::string path = (tmp / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    orvex::test::FixtureServer server;
    server.add_file("/ubuntu-24.04.1-desktop-amd64.iso", 6'254'000'000LL, 1);
    server.add_text("/thumb.png", thumbnail_png(), "image/png");

    bool ok = true;
    {
        const auto made = sandbox.make();
        orvex::Manager& manager = *made;
        manager.set_setting("default_dir", "/home/user/Downloads/Orvex Downloads");
        manager.start();
        // The three runs share one manager, and each run overwrites its language and theme
        // settings.
        ok = render(app, manager, server, tmp, folder, "dark", "ar") && ok;
        ok = render(app, manager, server, tmp, folder, "light", "en") && ok;
        ok = render(app, manager, server, tmp, folder, "dark", "fr") && ok;
    }
    return ok ? 0 : 1;
}
