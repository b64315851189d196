#include "app/ipc/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvex::ipc {

InstanceLock::InstanceLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open the start-up lock " + path.string());
    }
}

InstanceLock::~InstanceLock() {
    ::close(fd_);
}

void InstanceLock::lock() {
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot take the start-up lock");
        }
    }
}

void InstanceLock::unlock() {
    ::flock(fd_, LOCK_UN);
}

}  // namespace orvex::ipc
