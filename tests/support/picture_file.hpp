#pragma once
// Saving a picture of a window or widget for the README.
#include <QPixmap>
#include <filesystem>

namespace orvex::test {

// Writes `picture` to `file` (PNG) and prints the file's path on standard output; returns false
// after saying on standard error that it could not.
bool save_picture(const QPixmap& picture, const std::filesystem::path& file);

}  // namespace orvex::test
