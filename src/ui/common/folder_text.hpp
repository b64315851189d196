#pragma once
// Folder texts typed by the user, made into the form the program stores.
#include <optional>

#include <QString>

namespace orvex::ui {

// The text without surrounding white space and with a leading "~" (alone or before "/") replaced
// by the home folder. Absent when the result is neither empty nor an absolute path: a relative
// folder would land wherever the program happened to start.
std::optional<QString> full_folder(const QString& text);

}  // namespace orvex::ui
