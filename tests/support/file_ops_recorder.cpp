// Loaded with LD_PRELOAD into a program under test: appends one line per file operation that
// decides what survives a crash to the file named by ORVEX_FILE_OPS_LOG, in the order the
// operations returned. Each operation is recorded after it succeeded, so a line never claims more
// than what was done:
//   pwrite <TAB> path <TAB> offset <TAB> bytes written
//   sync   <TAB> path <TAB> lines written before it began   (fdatasync or fsync: it covers the
//                                                            writes of those lines)
//   rename <TAB> from <TAB> to <TAB> what `from` held, when it is a small file (64 KiB at most)
// Paths of descriptors are what /proc/self/fd says; paths of renames are as the program gave them.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr off_t kLargestCopiedFile = 65536;

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string fd_path(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
}

std::string small_file_text(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestCopiedFile) {
        return {};
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

std::mutex mutex;
std::int64_t lines = 0;  // recorded so far

std::int64_t lines_so_far() {
    std::lock_guard guard(mutex);
    return lines;
}

void record(const std::string& line) {
    static int log = -1;
    std::lock_guard guard(mutex);
    if (log < 0) {
        const char* path = std::getenv("ORVEX_FILE_OPS_LOG");
        if (path == nullptr) {
            return;
        }
        log = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    const std::string text = line + "\n";
    ++lines;
    for (std::size_t done = 0; log >= 0 && done < text.size();) {
        const ssize_t n = ::write(log, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

ssize_t recorded_pwrite(const char* name, int fd, const void* data, size_t n, off_t offset) {
    using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
    static const Pwrite kReal = next<Pwrite>(name);
    const ssize_t done = kReal(fd, data, n, offset);
    if (done > 0) {
        record("pwrite\t" + fd_path(fd) + "\t" + std::to_string(offset) + "\t" +
               std::to_string(done));
    }
    return done;
}

int recorded_sync(const char* name, int fd) {
    using Sync = int (*)(int);
    static const Sync kRealFdatasync = next<Sync>("fdatasync");
    static const Sync kRealFsync = next<Sync>("fsync");
    const std::int64_t before = lines_so_far();
    const int result = std::string(name) == "fsync" ? kRealFsync(fd) : kRealFdatasync(fd);
    if (result == 0) {
        record("sync\t" + fd_path(fd) + "\t" + std::to_string(before));
    }
    return result;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
    return recorded_pwrite("pwrite", fd, data, n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
    return recorded_pwrite("pwrite64", fd, data, n, offset);
}

int fdatasync(int fd) {
    return recorded_sync("fdatasync", fd);
}

int fsync(int fd) {
    return recorded_sync("fsync", fd);
}

int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename kReal = next<Rename>("rename");
    const std::string held = small_file_text(from);
    const int result = kReal(from, to);
    if (result == 0) {
        record(std::string("rename\t") + from + "\t" + to + "\t" + held);
    }
    return result;
}

}  // extern "C"
