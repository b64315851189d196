#pragma once
// Where the instance channel's socket lives. The browser host applies the same rule in its own
// code; the two share only the choice of the data folder (core/paths).
#include <filesystem>

namespace orvex::ipc {

inline constexpr const char* PIPE_NAME = "BelmaroDM-IPC";

// The folder under the data folder that holds the socket when there is no runtime folder.
inline constexpr const char* kSocketFolder = "ipc";

// PIPE_NAME in $XDG_RUNTIME_DIR when that is set and absolute; else in the folder "ipc" of the
// data folder, created with mode 0700 and used only when it is a real folder (no link) owned by
// this user with no access for others. A shared temp folder is never used: another user could
// take the name there first. Throws std::filesystem::filesystem_error when no such folder can be
// had.
std::filesystem::path socket_path();

}  // namespace orvex::ipc
