// Writes the browser host manifest exactly as the GUI program does at start, for the program
// folder given as the only argument.
#include <cstdio>
#include <exception>

#include "app/platform/host_manifests.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    try {
        return orvex::platform::register_native_host(argv[1]) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "register_native_host failed: %s\n", e.what());
        return 1;
    }
}
