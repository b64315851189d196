#pragma once
// File-system operations of the engine: opening files, positioned writes, lengths, reservation,
// free space and the SHA-256 of a file. Failures throw std::system_error, except lack of space
// while writing, which is InsufficientSpace "disk full".
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fcntl.h>

#include "core/utils/posix_io.hpp"

namespace orvex {

// open(2) with O_CLOEXEC, O_NOFOLLOW and mode 0644: a symbolic link planted at one of the
// engine's paths fails the open ("... is a symbolic link") instead of redirecting the write.
UniqueFd open_file(const std::string& path, int flags);

// A file held under an exclusive advisory lock (flock) while its descriptor stays open.
struct LockedFile {
    UniqueFd fd;
    bool created = false;  // the file did not exist before
};

// Opens `path` for reading and writing (created when missing, never truncated) and locks it;
// absent when another open file already holds the lock. Other failures throw std::system_error.
std::optional<LockedFile> lock_file(const std::string& path);

// The whole content of a small file opened as open_file does; absent when it cannot be read.
std::optional<std::string> read_small_file(const std::string& path);

// fdatasync(2): the file's bytes and length are on the disk when it returns.
void sync_file(int fd);

// Writes all `n` bytes at `offset`.
void write_at(int fd, const char* data, std::size_t n, std::int64_t offset);

// Sets the file's length to `length` with blocks reserved on disk. Lack of space throws
// InsufficientSpace with the system's text.
void reserve_length(int fd, std::int64_t length);

// Length of the file at `path`; absent when it does not exist or cannot be examined.
std::optional<std::int64_t> file_length(const std::string& path);

// Bytes of disk that the file at `path` holds (its allocated blocks); 0 when it does not exist,
// is no regular file, or cannot be examined.
std::int64_t allocated_bytes(const std::string& path);

// Bytes available to this user on the volume that holds `dir`.
std::int64_t free_space(const std::string& dir);

// Lower-case hexadecimal SHA-256 of the file, read in blocks of 1 MiB. When `cancelled` is given
// and becomes true, the next block throws std::system_error(ECANCELED) instead.
std::string sha256_file(const std::string& path, const std::atomic<bool>* cancelled = nullptr);

}  // namespace orvex
