#include "cli/terminal_password.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace orvex::cli {

namespace {

// Blanks what follows the first colon of `value`.
void blank_password(char* value) {
    if (char* colon = std::strchr(value, ':')) {
        std::memset(colon + 1, '*', std::strlen(colon + 1));
    }
}

}  // namespace

std::optional<std::string> ask_password(const std::string& prompt) {
    if (::isatty(STDIN_FILENO) != 1) {
        return std::nullopt;
    }
    termios before{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (quiet) {
        termios silent = before;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    }
    return line;
}

void hide_user_passwords(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "-u" || arg == "--user") && i + 1 < argc) {
            blank_password(argv[++i]);
        } else if (arg.starts_with("--user=")) {
            blank_password(argv[i] + 7);
        } else if (arg.starts_with("-u")) {
            blank_password(argv[i] + 2);
        } else if (arg == "--") {
            return;
        }
    }
}

}  // namespace orvex::cli
