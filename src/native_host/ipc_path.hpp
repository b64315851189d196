#pragma once
// Where the GUI program's instance channel listens. The GUI program applies the same rule on its
// side; the two programs share nothing else but the choice of the data folder and the line
// format.
#include <filesystem>

namespace orvex::host {

inline constexpr const char* kIpcSocketName = "BelmaroDM-IPC";

// "BelmaroDM-IPC" in $XDG_RUNTIME_DIR when that is set and absolute; else in the folder "ipc" of
// the GUI program's data folder. Empty when that fallback folder exists but is not a real folder
// (no link) owned by us with no access for others: someone else could be listening there. A
// missing folder is not refused (nobody listens yet); the GUI program creates it with mode 0700.
std::filesystem::path ipc_socket_path();

}  // namespace orvex::host
