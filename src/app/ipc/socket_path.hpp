#pragma once
// Where the instance channel's socket lives. The browser host applies the same rule in its own
// code, so the two meet without sharing a line of code.
#include <filesystem>

namespace orvex::ipc {

inline constexpr const char* PIPE_NAME = "BelmaroDM-IPC";

// PIPE_NAME in $XDG_RUNTIME_DIR when that is set and absolute; else in "orvexdm-<uid>" under
// $TMPDIR (when absolute) or "/tmp", a folder created with mode 0700 and used only when it is
// a real folder (no link) owned by this user with no access for others. Throws
// std::filesystem::filesystem_error when no such folder can be had.
std::filesystem::path socket_path();

}  // namespace orvex::ipc
