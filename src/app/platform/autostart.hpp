#pragma once
// Starting the program at login: an XDG autostart entry whose command runs it with --tray.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvex::platform {

// Name of the autostart entry (the file name without ".desktop").
inline constexpr std::string_view RUN_NAME = "BelmaroDownloadManager";

// config_dir() / "autostart" / "BelmaroDownloadManager.desktop".
std::filesystem::path autostart_path();

// `text` as one argument of a desktop entry's Exec key: double-quoted with the quoting rule's
// backslash escapes, then written with the escapes of a string value, "%" doubled so that it is
// no field code.
std::string desktop_exec_argument(std::string_view text);

// The entry's command: the running executable, quoted for a desktop entry, and "--tray".
std::string autostart_exec();

// Writes the entry (replacing any earlier one) or removes it; a missing entry is no error.
// Throws PlatformError "autostart" when the file cannot be written or removed.
void set_autostart(bool enabled);

// Whether a file of the entry's name exists, whatever it holds; false on any error.
bool is_autostart();

}  // namespace orvex::platform
