#pragma once
// File-system operations of the engine: descriptors, positioned writes, lengths, reservation,
// free space and the SHA-256 of a file. Failures throw std::system_error, except lack of space
// while writing, which is InsufficientSpace "disk full".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fcntl.h>

namespace orvex {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    int release();

  private:
    int fd_ = -1;
};

// open(2) with O_CLOEXEC and mode 0644.
UniqueFd open_file(const std::string& path, int flags);

// Writes all `n` bytes at `offset`.
void write_at(int fd, const char* data, std::size_t n, std::int64_t offset);

// Sets the file's length to `length` with blocks reserved on disk. Lack of space throws
// InsufficientSpace with the system's text.
void reserve_length(int fd, std::int64_t length);

// Length of the file at `path`; absent when it does not exist or cannot be examined.
std::optional<std::int64_t> file_length(const std::string& path);

// Bytes available to this user on the volume that holds `dir`.
std::int64_t free_space(const std::string& dir);

// Lower-case hexadecimal SHA-256 of the file, read in blocks of 1 MiB.
std::string sha256_file(const std::string& path);

}  // namespace orvex
