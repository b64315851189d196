#pragma once
// Whole-file writes that a reader never sees half done.
#include <filesystem>
#include <string_view>

namespace orvex::platform {

// Writes `text` to a temporary file beside `path` and renames it over `path`. Throws
// std::filesystem::filesystem_error; the temporary file is removed on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view text);

}  // namespace orvex::platform
