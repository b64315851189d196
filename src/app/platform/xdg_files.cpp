#include "app/platform/xdg_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/paths/paths.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

fs::path config_home() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured != nullptr && fs::path(configured).is_absolute()) {
        return configured;
    }
    return home_dir() / ".config";
}

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void write_all(int fd, std::string_view text, const fs::path& path) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("cannot write", path, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text) {
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail("cannot create", temp, errno);
    }
    bool closed = false;
    try {
        // mkstemp makes the file 0600; these files are read by other programs of the user.
        if (::fchmod(fd, 0644) != 0) {
            fail("cannot set the mode of", temp, errno);
        }
        write_all(fd, text, temp);
        closed = true;
        if (::close(fd) != 0) {
            fail("cannot write", temp, errno);
        }
    } catch (...) {
        if (!closed) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("cannot replace", path, error);
    }
}

}  // namespace orvex::platform
