// Not a test: shows the real main window, with downloads in every status (one of them running
// against a local throttled server), and saves pictures of it for the README.
//   xvfb-run -s "-screen 0 1280x800x24" render_window OUTPUT_FOLDER
// writes window-dark-ar.png, window-light-en.png and window-dark-fr.png.
#include <chrono>
#include <filesystem>
#include <iostream>

#include <QApplication>

#include "core/manager/manager.hpp"
#include "fixture_server.hpp"
#include "qt_app.hpp"
#include "sample_items.hpp"
#include "window_fixture.hpp"
#include "window_pictures.hpp"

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

    for (const orvex::test::Look& look : orvex::test::kLooks) {
        orvex::test::show_in(f, look);
        orvex::test::pump_for(std::chrono::milliseconds(2500));
        if (!orvex::test::save_window_picture(f, out, "window", look)) {
            return 1;
        }
    }
    return 0;
}
