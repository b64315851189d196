#include "app/ipc/socket_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/paths/paths.hpp"

namespace orvex::ipc {
namespace {

std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

// Whoever can write the data folder could have made this folder first: take it only when it is
// ours alone.
std::filesystem::path private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::filesystem::filesystem_error("cannot create the socket folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        throw std::filesystem::filesystem_error("cannot read the socket folder", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
        throw std::filesystem::filesystem_error(
            "the socket folder is not a private folder of this user", folder,
            std::make_error_code(std::errc::permission_denied));
    }
    return folder;
}

}  // namespace

std::filesystem::path socket_path() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime / PIPE_NAME;
    }
    return private_folder(data_dir() / kSocketFolder) / PIPE_NAME;
}

}  // namespace orvex::ipc
