// Not a test: shows the real main window, with downloads in every status (one of them running
// against a local throttled server), and saves pictures of it for the README.
//   xvfb-run -s "-screen 0 1280x800x24" render_window OUTPUT_FOLDER
// writes window-dark-ar.png and window-light-en.png.
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>

#include "app/i18n/i18n.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: render_window OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    QApplication app(argc, argv);

    orvex::test::FixtureServer server;
    server.add_file("/ubuntu-24.04-desktop-amd64.iso", 6'000'000'000, 3, [] {
        orvex::test::FileOptions options;
        options.bytes_per_second = 700 * 1024;
        return options;
    }());
    orvex::test::WindowFixture f(orvex::test::sample_items("/home/user/Downloads/Orvex Downloads"));
    f.manager().start();
    orvex::AddOptions options;
    options.connections = 8;
    options.filename = "ubuntu-24.04-desktop-amd64.iso";
    f.manager().add(server.url("/ubuntu-24.04-desktop-amd64.iso"), options);

    struct Look {
        const char* theme;
        const char* language;
    };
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
        pump(2500);
        const QPixmap picture = QApplication::primaryScreen()->grabWindow(f.window().winId());
        const auto file =
            out / (std::string("window-") + look.theme + "-" + look.language + ".png");
        if (!picture.save(QString::fromStdString(file.string()))) {
            std::cerr << "could not write " << file << "\n";
            return 1;
        }
        std::cout << file.string() << "\n";
    }
    return 0;
}
