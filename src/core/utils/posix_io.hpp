#pragma once
// An owned file descriptor and whole transfers over one. The transfer functions retry what the
// system leaves half done (a signal arriving: EINTR; a short read or write) and report the
// errno that stopped them instead of throwing, so that each caller words its own error, and so
// that they allocate nothing and may run in a forked child before exec.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvex {

// Closes its descriptor when destroyed or reset. Move-only; -1 holds nothing.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Hands the descriptor over without closing it.
    int release() noexcept;
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;
    // Closes now and returns close(2)'s errno, 0 when it succeeded: for a written file, where a
    // failing close can be the first report of lost data. Holds nothing afterwards.
    int close() noexcept;

  private:
    int fd_ = -1;
};

// How far a transfer got: `bytes` moved, and the errno that stopped it (0 when none).
struct IoResult {
    std::size_t bytes = 0;
    int error = 0;

    bool ok() const noexcept { return error == 0; }
};

// Writes all `size` bytes. Stops at the first error (a write of no bytes counts as EIO).
IoResult write_full(int fd, const void* data, std::size_t size) noexcept;

// Writes all `size` bytes at `offset`, leaving the file position alone.
IoResult write_full_at(int fd, const void* data, std::size_t size, off_t offset) noexcept;

// Reads until `size` bytes are in or the end of the file; fewer bytes without an error mean
// that the end came first.
IoResult read_full(int fd, void* data, std::size_t size) noexcept;

// One read(2) of at most `size` bytes, repeated while a signal interrupts it: for a caller that
// processes the data as it comes. 0 bytes without an error is the end of the file.
IoResult read_some(int fd, void* data, std::size_t size) noexcept;

// Appends everything up to the end of the file to `text`; what came before an error stays.
IoResult read_to_end(int fd, std::string& text);

}  // namespace orvex
