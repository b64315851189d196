// Not a test: shows the real main window with its details panel open on a running download
// (resumed part-way against a local throttled server, under a speed limit) and saves pictures
// of it for the README.
//   xvfb-run -s "-screen 0 1280x800x24" render_details OUTPUT_FOLDER
// writes details-dark-ar.png and details-light-en.png.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>

#include "app/i18n/i18n.hpp"
#include "core/engine/chunk.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/manager/manager.hpp"
#include "fixture_server.hpp"
#include "sample_items.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/theme/theme.hpp"
#include "window_fixture.hpp"

namespace {

void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A part file and metadata as a paused run leaves them: the first pieces done, a few part-way.
bool prepare_resume(const orvex::Item& item, std::int64_t size) {
    orvex::ResumeState state;
    state.url = item.url;
    state.final_url = item.url;
    state.size = size;
    state.chunks = orvex::plan_chunks(size, true, item.connections);
    for (std::size_t i = 0; i < state.chunks.size(); ++i) {
        orvex::Chunk& chunk = state.chunks[i];
        const std::int64_t length = chunk.end - chunk.start + 1;
        if (i < state.chunks.size() / 3 || i % 7 == 3) {
            chunk.pos = chunk.end + 1;
        } else if (i % 5 == 1) {
            chunk.pos = chunk.start + length / 3;
        }
    }
    const std::string part = item.path + ".orvexpart";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, size) == 0;  // sparse
    if (fd >= 0) {
        ::close(fd);
    }
    if (!sized) {
        return false;
    }
    orvex::write_meta_file(item.path + ".orvexmeta", state);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: render_details OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    QApplication app(argc, argv);

    constexpr std::int64_t kSize = 6'000'000'000;
    orvex::test::FixtureServer server;
    server.add_file("/ubuntu-24.04-desktop-amd64.iso", kSize, 3, [] {
        orvex::test::FileOptions options;
        options.bytes_per_second = 700 * 1024;
        return options;
    }());
    orvex::test::WindowFixture f(orvex::test::sample_items("/home/user/Downloads/Orvex Downloads"));
    f.manager().set_setting("speed_limit_kbps", 4096);
    orvex::AddOptions options;
    options.connections = 8;
    options.filename = "ubuntu-24.04-desktop-amd64.iso";
    options.sha256 = "8762f7e74e4d64d72fceb5f70682e6b069932deedb4949c6975d0f0fe0a91be3";
    options.start = false;
    const orvex::Item item =
        f.manager().add(server.url("/ubuntu-24.04-desktop-amd64.iso"), options);
    if (!prepare_resume(item, kSize)) {
        std::cerr << "could not prepare the part file\n";
        return 1;
    }
    f.manager().start();
    f.manager().resume(item.id);
    f.window().resize(1260, 780);

    struct Look {
        const char* theme;
        const char* language;
    };
    int wait_ms = 24000;  // the first look waits longest: the graph's line starts with it
    for (const Look look : {Look{"dark", "ar"}, Look{"light", "en"}}) {
        f.manager().set_setting("theme", look.theme);
        f.manager().set_setting("language", look.language);
        orvex::i18n::set_lang(look.language);
        QApplication::setLayoutDirection(std::string_view(look.language) == "ar" ? Qt::RightToLeft
                                                                                 : Qt::LeftToRight);
        app.setStyleSheet(QString::fromStdString(orvex::theme::stylesheet(look.theme)));
        f.window().setLayoutDirection(QApplication::layoutDirection());
        f.window().retranslate();
        f.window().show();
        f.select_names({"ubuntu-24.04-desktop-amd64.iso"});
        pump(wait_ms);
        wait_ms = 4000;
        const QPixmap picture = QApplication::primaryScreen()->grabWindow(f.window().winId());
        const auto file =
            out / (std::string("details-") + look.theme + "-" + look.language + ".png");
        if (!picture.save(QString::fromStdString(file.string()))) {
            std::cerr << "could not write " << file << "\n";
            return 1;
        }
        std::cout << file.string() << "\n";
    }
    return 0;
}
