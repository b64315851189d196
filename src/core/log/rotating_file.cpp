#include "core/log/rotating_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace orvex {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

fs::path backup_name(const fs::path& file, int index) {
    fs::path name = file;
    name += "." + std::to_string(index);
    return name;
}

}  // namespace

RotatingFileHandler::RotatingFileHandler(fs::path file) : file_(std::move(file)) {
    _open();
}

RotatingFileHandler::~RotatingFileHandler() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void RotatingFileHandler::_open() {
    // O_APPEND: another copy of the program may append to the same file at the same time.
    // Readable by the user alone: records name the links and folders of every download. A file
    // left readable by an older version is made private too.
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("cannot open log file", file_);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

void RotatingFileHandler::_follow_rotation() {
    // Another process may have rotated the file: keep writing to the file of that name.
    struct stat named {};
    struct stat open {};
    if (::stat(file_.c_str(), &named) != 0 || ::fstat(fd_, &open) != 0 ||
        named.st_ino != open.st_ino || named.st_dev != open.st_dev) {
        _open();
    }
}

void RotatingFileHandler::_rotate() {
    for (int i = kBackups - 1; i >= 1; --i) {
        fs::path from = backup_name(file_, i);
        if (::rename(from.c_str(), backup_name(file_, i + 1).c_str()) != 0 && errno != ENOENT) {
            fail("cannot rotate log file", from);
        }
    }
    if (::rename(file_.c_str(), backup_name(file_, 1).c_str()) != 0 && errno != ENOENT) {
        fail("cannot rotate log file", file_);
    }
    _open();
}

void RotatingFileHandler::handle(const LogRecord& record) {
    std::string line = format_record(record);
    _follow_rotation();
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail("cannot read log file size", file_);
    }
    auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > 0 && size + line.size() >= kMaxBytes) {
        _rotate();
    }
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write log file", file_);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace orvex
