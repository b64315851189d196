#pragma once
// Showing files in the file manager and opening them with their default application. Needs a
// running QGuiApplication; call on the GUI thread.
#include <filesystem>

namespace orvex::platform {

// An existing file with `select`: asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show its folder with the file selected, without
// waiting for the answer; when the call fails, the folder is opened instead. Otherwise opens
// `path` when it is a folder, else its parent folder when that exists; else does nothing.
// Throws PlatformError "shell" when the desktop cannot open a folder.
void open_folder(const std::filesystem::path& path, bool select = true);

// False when nothing exists at `path`; otherwise opens it with its default application (a folder
// in the file manager) without waiting and returns true. Throws PlatformError "shell" when the
// desktop cannot open it.
bool open_file(const std::filesystem::path& path);

}  // namespace orvex::platform
