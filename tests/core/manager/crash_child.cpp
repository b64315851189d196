// A program that downloads one link through a Manager until it is killed; the crash test kills
// it with SIGKILL in the middle of the download.
// Started again on the same database, it carries on with that download.
// Arguments: database, cookie key, download folder, link, file name.
#include <unistd.h>

#include <cstdio>

#include "core/manager/manager.hpp"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s DB KEY FOLDER URL NAME\n", argv[0]);
        return 2;
    }
    orvex::ManagerOptions options;
    options.seal_key_path = argv[2];
    orvex::Manager manager(std::filesystem::path(argv[1]), options);
    manager.set_setting("default_dir", std::string(argv[3]));
    manager.set_setting("use_category_dirs", false);
    orvex::AddOptions add;
    add.filename = std::string(argv[5]);
    add.connections = 4;
    try {
        manager.add(argv[4], add);
    } catch (const orvex::DuplicateError&) {
        // Started again after a kill: the download is in the list already and resumes on start.
    }
    manager.start();
    for (;;) {
        ::pause();
    }
}
