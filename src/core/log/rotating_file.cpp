#include "core/log/rotating_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace orvex {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

fs::path backup_name(const fs::path& file, int index) {
    fs::path name = file;
    name += "." + std::to_string(index);
    return name;
}

}  // namespace

RotatingFileHandler::RotatingFileHandler(fs::path file) : file_(std::move(file)) {
    open_file();
}

void RotatingFileHandler::open_file() {
    // O_APPEND: another copy of the program may append to the same file at the same time.
    // Readable by the user alone: records name the links and folders of every download. A file
    // left readable by an older version is made private too.
    UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        fail("cannot open log file", file_);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
    fd_ = std::move(fd);
}

void RotatingFileHandler::follow_rotation() {
    // Another process may have rotated the file: keep writing to the file of that name.
    struct stat named {};
    struct stat open {};
    if (::stat(file_.c_str(), &named) != 0 || ::fstat(fd_.get(), &open) != 0 ||
        named.st_ino != open.st_ino || named.st_dev != open.st_dev) {
        open_file();
    }
}

void RotatingFileHandler::rotate() {
    for (int i = kBackups - 1; i >= 1; --i) {
        fs::path from = backup_name(file_, i);
        if (::rename(from.c_str(), backup_name(file_, i + 1).c_str()) != 0 && errno != ENOENT) {
            fail("cannot rotate log file", from);
        }
    }
    if (::rename(file_.c_str(), backup_name(file_, 1).c_str()) != 0 && errno != ENOENT) {
        fail("cannot rotate log file", file_);
    }
    open_file();
}

void RotatingFileHandler::handle(const LogRecord& record) {
    std::string line = format_record(record);
    follow_rotation();
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        fail("cannot read log file size", file_);
    }
    auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > 0 && size + line.size() >= kMaxBytes) {
        rotate();
    }
    const IoResult written = write_full(fd_.get(), line.data(), line.size());
    if (!written.ok()) {
        fail("cannot write log file", file_, written.error);
    }
}

}  // namespace orvex
