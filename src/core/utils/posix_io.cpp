#include "core/utils/posix_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace orvex {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // Never retried: on Linux the descriptor is gone even when close reports EINTR.
        ::close(fd_);
    }
    fd_ = fd;
}

int UniqueFd::close() noexcept {
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) {
        return errno;
    }
    return 0;
}

namespace {

// Repeats `transfer(done)` (which returns read(2)/write(2)'s result for the part not yet done)
// until `size` bytes are done, the end of the file (a result of 0) or an error other than EINTR.
template <class Transfer>
IoResult transfer_full(std::size_t size, bool zero_is_error, Transfer transfer) noexcept {
    IoResult result;
    while (result.bytes < size) {
        const ssize_t n = transfer(result.bytes);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            return result;
        }
        if (n == 0) {
            if (zero_is_error) {
                result.error = EIO;
            }
            return result;
        }
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace

IoResult write_full(int fd, const void* data, std::size_t size) noexcept {
    const auto* bytes = static_cast<const char*>(data);
    return transfer_full(size, true,
                         [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

IoResult write_full_at(int fd, const void* data, std::size_t size, off_t offset) noexcept {
    const auto* bytes = static_cast<const char*>(data);
    return transfer_full(size, true, [&](std::size_t done) {
        return ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    });
}

IoResult read_full(int fd, void* data, std::size_t size) noexcept {
    auto* bytes = static_cast<char*>(data);
    return transfer_full(size, false,
                         [&](std::size_t done) { return ::read(fd, bytes + done, size - done); });
}

IoResult read_some(int fd, void* data, std::size_t size) noexcept {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

IoResult read_to_end(int fd, std::string& text) {
    IoResult total;
    char block[16384];
    for (;;) {
        const IoResult got = read_some(fd, block, sizeof block);
        if (!got.ok() || got.bytes == 0) {
            total.error = got.error;
            return total;
        }
        text.append(block, got.bytes);
        total.bytes += got.bytes;
    }
}

}  // namespace orvex
