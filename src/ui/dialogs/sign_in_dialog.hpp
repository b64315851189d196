#pragma once
// The box that asks for a user name and password when a server refused a download with 401.
// The user name comes pre-filled (the one the download had); the password never does.
#include <optional>
#include <string>

class QWidget;

namespace orvex::ui {

struct SignInAnswer {
    std::string user;  // trimmed, never empty
    std::string password;
};

// Modal; absent when the user cancels or leaves the user name empty.
std::optional<SignInAnswer> ask_sign_in(QWidget* parent, const std::string& file_name,
                                        const std::string& user);

}  // namespace orvex::ui
