#pragma once
// Asking for a password as curl does when --user names no password: on the terminal of the
// standard input, without echo, the prompt on standard error.
#include <optional>
#include <string>

namespace orvex::cli {

// The line typed, without its line feed; nullopt when the standard input is no terminal.
std::optional<std::string> ask_password(const std::string& prompt);

// Overwrites the password of every --user/-u argument in `argv` with '*', so that other users
// do not read it in the process list. The parsed copies keep it.
void hide_user_passwords(int argc, char** argv);

}  // namespace orvex::cli
