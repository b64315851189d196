#include "native_host/ipc_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/paths/paths.hpp"

namespace orvex::host {
namespace {

// The GUI program's folder for the socket under its data folder.
constexpr const char* kSocketFolder = "ipc";

const char* absolute_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

bool owned_by_us_alone(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        return true;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

}  // namespace

std::filesystem::path ipc_socket_path() {
    if (const char* runtime = absolute_env("XDG_RUNTIME_DIR")) {
        return std::filesystem::path(runtime) / kIpcSocketName;
    }
    std::filesystem::path folder;
    try {
        folder = data_dir_location() / kSocketFolder;
    } catch (const std::filesystem::filesystem_error&) {
        return {};  // no home folder: no data folder, so nobody can be listening there
    }
    if (!owned_by_us_alone(folder)) {
        return {};
    }
    return folder / kIpcSocketName;
}

}  // namespace orvex::host
