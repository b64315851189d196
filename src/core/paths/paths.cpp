#include "core/paths/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace orvex {
namespace {

constexpr const char* kAppFolder = "BelmaroDownloadManager";

// The variable's value, or empty when unset; callers treat both alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The XDG folder that `variable` names, else `fallback` under the home folder. Relative values
// are invalid for XDG variables and must be ignored.
fs::path xdg_home(const char* variable, const fs::path& fallback) {
    fs::path configured = env(variable);
    if (configured.is_absolute()) {
        return configured;
    }
    return home_dir() / fallback;
}

// Creates every missing folder of `dir` readable by the user alone (0700): the data holds every
// link, referer and log of the user's downloads. Folders that exist are left as they are.
fs::path ensure_dir(const fs::path& dir) {
    fs::path prefix;
    for (const fs::path& part : dir) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            throw fs::filesystem_error("cannot create the folder", prefix,
                                       std::error_code(errno, std::generic_category()));
        }
    }
    if (!fs::is_directory(dir)) {
        throw fs::filesystem_error("cannot create the folder", dir,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    return dir;
}

// The program's own data folder, found open to others (made by hand, or by an earlier version):
// it holds the user's links, so it is closed to them. A folder named otherwise is the user's
// choice and keeps its mode; the files that matter in it are the user's alone anyway.
void close_own_folder(const fs::path& dir) {
    const fs::path name = dir.has_filename() ? dir.filename() : dir.parent_path().filename();
    struct stat info {};
    if (name != kAppFolder || ::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 0077) == 0) {
        return;
    }
    // Best effort: on a file system without modes the database files are still created 0600.
    ::chmod(dir.c_str(), info.st_mode & 0700);
}

}  // namespace

fs::path home_dir() {
    std::string home = env("HOME");
    if (!home.empty()) {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    throw fs::filesystem_error("cannot determine the home folder",
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

fs::path data_dir_location() {
    std::string own = env("ORVEXDM_DATA");
    if (!own.empty()) {
        return own;
    }
    std::string appdata = env("APPDATA");
    if (!appdata.empty()) {
        return fs::path(appdata) / kAppFolder;
    }
    return xdg_home("XDG_DATA_HOME", fs::path(".local") / "share") / kAppFolder;
}

fs::path data_dir() {
    fs::path dir = ensure_dir(data_dir_location());
    close_own_folder(dir);
    return dir;
}

fs::path log_dir() {
    return ensure_dir(data_dir() / "logs");
}

fs::path config_dir() {
    return xdg_home("XDG_CONFIG_HOME", ".config");
}

fs::path default_download_root() {
    return home_dir() / "Downloads" / "Orvex Downloads";
}

fs::path app_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path resource_dir() {
    std::string configured = env("ORVEXDM_RESOURCES");
    if (!configured.empty()) {
        return configured;
    }
    return app_dir();
}

}  // namespace orvex
