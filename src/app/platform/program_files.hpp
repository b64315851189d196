#pragma once
// The program's own files: the command that starts it, and the browser host and the browser
// extension that sit beside it in the program folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/paths/paths.hpp"

namespace orvex::platform {

// Built-in identifier of the companion browser extension.
inline constexpr std::string_view EXTENSION_ID = "mhkbjcpneaflodgimhkbjcpneaflodgi";
inline constexpr std::string_view kHostExeName = "orvexdm-host";
inline constexpr std::string_view kExtensionDirName = "extension";
inline constexpr std::string_view kExtensionIdFile = "extension_id.txt";

// The full path of the running executable enclosed in double quotes.
std::string exe_command();

// `program_dir` joined with "orvexdm-host", whether or not it exists.
std::filesystem::path host_exe_path(const std::filesystem::path& program_dir = app_dir());

// `program_dir` joined with "extension", whether or not it exists.
std::filesystem::path extension_dir(const std::filesystem::path& program_dir = app_dir());

// The text of "extension_id.txt" in the extension folder without white space at either end;
// EXTENSION_ID when that file cannot be opened or read. Throws PlatformError "extension_id"
// when the file is not UTF-8.
std::string extension_id(const std::filesystem::path& program_dir = app_dir());

}  // namespace orvex::platform
