// Commits forever: each round saves the setting "<prefix>.<i>" = i and then adds one byte of
// traffic to the day given, and writes "i\n" to its standard output once both commits returned.
// The crash test kills it at an arbitrary moment.
#include <unistd.h>

#include <string>

#include "core/db/database.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string prefix = argv[2];
    const std::string day = argv[3];
    orvex::Database db(argv[1]);
    for (long i = 0;; ++i) {
        db.save_setting(prefix + "." + std::to_string(i), i);
        db.add_traffic(day, 1);
        std::string ack = std::to_string(i) + "\n";
        if (::write(STDOUT_FILENO, ack.data(), ack.size()) != static_cast<ssize_t>(ack.size())) {
            return 1;
        }
    }
}
