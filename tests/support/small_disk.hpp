#pragma once
// A small file system made for one test: a tmpfs of a chosen size mounted on a fresh folder, grown
// in place, and filled up by a filler file. Mounting needs root (CAP_SYS_ADMIN); `mounted()` is
// false where the machine forbids it, and `why_not()` says why.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace orvex::test {

class SmallDisk {
  public:
    explicit SmallDisk(std::int64_t bytes) {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    size_option(bytes).c_str()) != 0) {
            why_not_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                       "); the full-disk tests need root";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Grows (or shrinks) the file system in place; what is stored stays.
    bool resize(std::int64_t bytes) {
        return ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                       size_option(bytes).c_str()) == 0;
    }

    // Writes a filler file until the file system is full; returns the bytes it took.
    std::int64_t fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return 0;
        }
        const std::vector<char> block(65536, 'f');
        std::int64_t total = 0;
        for (std::size_t size = block.size(); size > 0;) {
            const ssize_t n = ::write(fd, block.data(), size);
            if (n > 0) {
                total += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                size /= 2;  // the last pages: smaller writes until not one byte fits
            }
        }
        ::close(fd);
        return total;
    }
    void remove_filler() { std::filesystem::remove(filler()); }

  private:
    static std::string size_option(std::int64_t bytes) {
        return "size=" + std::to_string(bytes) + ",mode=0700";
    }
    std::string filler() const { return dir_.file("filler"); }

    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace orvex::test
