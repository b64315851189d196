#pragma once
// A small file system made for one test: a tmpfs of a chosen size mounted on a fresh folder, grown
// in place, and filled up by a filler file. Mounting needs CAP_SYS_ADMIN: root mounts right away;
// anyone else first moves the test process into a user and mount namespace of its own, as its
// root, which needs a process that runs no thread yet (so make the disk before any server).
// `mounted()` is false where neither works, and `why_not()` says why.
#include <fcntl.h>
#include <sched.h>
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
        if (mount_tmpfs(bytes)) {
            return;
        }
        const std::string refused = std::strerror(errno);
        const std::string no_namespace = enter_own_namespace();
        if (!no_namespace.empty()) {
            why_not_ = "cannot mount a tmpfs (" + refused + ") nor enter a user namespace (" +
                       no_namespace + ")";
        } else if (!mount_tmpfs(bytes)) {
            why_not_ = std::string("cannot mount a tmpfs in a user namespace (") +
                       std::strerror(errno) + ")";
        }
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
    bool mount_tmpfs(std::int64_t bytes) {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           size_option(bytes).c_str()) == 0;
        return mounted_;
    }

    // Makes the process root of a new user namespace, mapped to its own user and group, with a
    // mount namespace whose mounts stay private to it (and vanish with it). Returns why not, or "".
    static std::string enter_own_namespace() {
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return std::string("unshare: ") + std::strerror(errno) +
                   (errno == EINVAL ? ", the process runs threads already" : "");
        }
        // The group map is refused while setgroups is allowed.
        if (!write_proc("/proc/self/setgroups", "deny") ||
            !write_proc("/proc/self/uid_map", "0 " + uid + " 1") ||
            !write_proc("/proc/self/gid_map", "0 " + gid + " 1")) {
            return std::string("mapping the user: ") + std::strerror(errno);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("making the mounts private: ") + std::strerror(errno);
        }
        return "";
    }
    static bool write_proc(const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;  // for the caller's message, past close()
        ::close(fd);
        errno = error;
        return written;
    }

    static std::string size_option(std::int64_t bytes) {
        return "size=" + std::to_string(bytes) + ",mode=0700";
    }
    std::string filler() const { return dir_.file("filler"); }

    TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace orvex::test
