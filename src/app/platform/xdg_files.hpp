#pragma once
// The user's XDG configuration folder and whole-file writes that a reader never sees half done.
#include <filesystem>
#include <string_view>

namespace orvex::platform {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Never created here.
std::filesystem::path config_home();

// Writes `text` to a temporary file beside `path` and renames it over `path`. Throws
// std::filesystem::filesystem_error; the temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace orvex::platform
