/*
 * Replaces a file's content in one step: the text goes to a fresh temporary file beside the
 * target, which is then renamed over it, so readers see either the old file or the new one. Every
 * failure removes the temporary and throws std::filesystem::filesystem_error carrying the errno
 * value.
 */
#include "app/platform/xdg_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/utils/posix_io.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text) {
    // mkstemp fills in the six X's; the temporary lies in the target's folder so that the rename
    // stays within one file system.
    std::string temp = path.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd.valid()) {
        fail("cannot create", temp, errno);
    }
    try {
        // mkstemp makes the file 0600; these files are read by other programs of the user.
        if (::fchmod(fd.get(), 0644) != 0) {
            fail("cannot set the mode of", temp, errno);
        }
        // A write error is kept first; a close error counts only when the write succeeded.
        int error = write_full(fd.get(), text.data(), text.size()).error;
        if (const int close_error = fd.close(); error == 0) {
            error = close_error;
        }
        if (error != 0) {
            fail("cannot write", temp, error);
        }
    } catch (...) {
        // Closed before the unlink so no descriptor of the removed file is left open.
        fd.reset();
        ::unlink(temp.c_str());
        throw;
    }
    // rename replaces an existing target in one step.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved before the unlink, which may change errno.
        const int error = errno;
        ::unlink(temp.c_str());
        fail("cannot replace", path, error);
    }
}

}  // namespace orvex::platform
