// Not a test: shows the real main window with its details panel open on a running download
// (resumed part-way against a local throttled server, under a speed limit) and saves pictures
// of it for the README.
//   xvfb-run -s "-screen 0 1280x800x24" render_details OUTPUT_FOLDER
// writes details-dark-ar.png, details-light-en.png and details-dark-fr.png.
#include <chrono>
#include <filesystem>
#include <iostream>

#include <QApplication>

#include "core/manager/manager.hpp"
#include "fixture_server.hpp"
#include "qt_app.hpp"
#include "resume_files.hpp"
#include "sample_items.hpp"
#include "window_fixture.hpp"
#include "window_pictures.hpp"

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
    if (!orvex::test::write_paused_run(item, kSize)) {
        std::cerr << "could not prepare the part file\n";
        return 1;
    }
    f.manager().start();
    f.manager().resume(item.id);
    f.window().resize(1260, 780);

    // The first look waits longest: the graph's line starts with it.
    std::chrono::milliseconds wait = std::chrono::seconds(24);
    for (const orvex::test::Look& look : orvex::test::kLooks) {
        orvex::test::show_in(f, look);
        f.select_names({"ubuntu-24.04-desktop-amd64.iso"});
        orvex::test::pump_for(wait);
        wait = std::chrono::seconds(4);
        if (!orvex::test::save_window_picture(f, out, "details", look)) {
            return 1;
        }
    }
    return 0;
}
