#include "app/ipc/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvex::ipc {

InstanceLock::InstanceLock(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_.valid()) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open the lock file " + path.string());
    }
}

void InstanceLock::lock() {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot take the lock");
        }
    }
}

bool InstanceLock::try_lock() {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return false;
        }
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot take the lock");
        }
    }
    return true;
}

void InstanceLock::unlock() {
    ::flock(fd_.get(), LOCK_UN);
}

std::unique_ptr<InstanceLock> claim_data_folder(const std::filesystem::path& data_folder) {
    auto lock = std::make_unique<InstanceLock>(data_folder / kDataFolderLock);
    if (!lock->try_lock()) {
        return nullptr;
    }
    return lock;
}

}  // namespace orvex::ipc
