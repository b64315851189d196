/*
 * Wraps the POSIX calls the engine makes on its files: opening without following symbolic links,
 * exclusive flock, positioned writes, syncing, reserving length, size, allocation and free-space
 * queries, and SHA-256 through OpenSSL. System errors become std::system_error through
 * throw_errno. ENOSPC and EDQUOT become InsufficientSpace wherever a write or reservation runs out
 * of room. The functions share no state.
 */
#include "core/engine/disk.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/engine/errors.hpp"

namespace orvex {

namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

bool is_no_space(int err) {
    // EDQUOT counts as well, because a full quota stops writes just as a full disk does.
    return err == ENOSPC || err == EDQUOT;
}

struct DigestCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

UniqueFd open_file(const std::string& path, int flags) {
    // With O_NOFOLLOW, a final path component that is a symbolic link makes open fail with ELOOP.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) {
            throw std::system_error(err, std::generic_category(),
                                    "open " + path + ": is a symbolic link, refused");
        }
        throw_errno(err, "open " + path);
    }
    return UniqueFd(fd);
}

std::optional<LockedFile> lock_file(const std::string& path) {
    LockedFile locked;
    try {
        // O_EXCL comes first, so `created` tells whether this call made the file; an existing file
        // gives EEXIST and is opened again without O_CREAT.
        locked.fd = open_file(path, O_RDWR | O_CREAT | O_EXCL);
        locked.created = true;
    } catch (const std::system_error& e) {
        if (e.code().value() != EEXIST) {
            throw;
        }
        locked.fd = open_file(path, O_RDWR);
    }
    // With LOCK_NB, a lock held elsewhere gives EWOULDBLOCK at once and is reported as absent
    // rather than waited for; EINTR retries.
    while (::flock(locked.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw_errno(errno, "flock " + path);
        }
    }
    return locked;
}

std::optional<std::string> read_small_file(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!fd.valid() || !read_to_end(fd.get(), text).ok()) {
        return std::nullopt;
    }
    return text;
}

void sync_file(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) {
            throw_errno(errno, "fdatasync");
        }
    }
}

void write_at(int fd, const char* data, std::size_t n, std::int64_t offset) {
    const IoResult written = write_full_at(fd, data, n, static_cast<off_t>(offset));
    if (written.ok()) {
        return;
    }
    if (is_no_space(written.error)) {
        throw InsufficientSpace("disk full");
    }
    throw_errno(written.error, "write");
}

void reserve_length(int fd, std::int64_t length) {
    // posix_fallocate returns the error number instead of setting errno, unlike ftruncate below.
    const int err = ::posix_fallocate(fd, 0, length);
    if (err == 0) {
        return;
    }
    if (is_no_space(err)) {
        throw InsufficientSpace(std::strerror(err));
    }
    // File systems without fallocate: at least set the length.
    if (err == EOPNOTSUPP || err == EINVAL) {
        // ftruncate only sets the length and reserves no blocks, so lack of space can still
        // surface later in write_at.
        if (::ftruncate(fd, length) == 0) {
            return;
        }
        if (is_no_space(errno)) {
            throw InsufficientSpace(std::strerror(errno));
        }
        throw_errno(errno, "ftruncate");
    }
    throw_errno(err, "posix_fallocate");
}

std::optional<std::int64_t> file_length(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t allocated_bytes(const std::string& path) {
    struct stat st {};
    // lstat is used, so a symbolic link counts as no regular file and yields 0.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    // st_blocks counts 512-byte units: 8 blocks give 4096 bytes, however large st_size is for a
    // sparse file.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

std::int64_t free_space(const std::string& dir) {
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) {
        throw_errno(errno, "statvfs " + dir);
    }
    // f_bavail leaves out blocks reserved for the superuser; for example, 1000 blocks of f_frsize
    // 4096 give 4096000 bytes.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string sha256_file(const std::string& path, const std::atomic<bool>* cancelled) {
    UniqueFd fd = open_file(path, O_RDONLY);
    std::unique_ptr<EVP_MD_CTX, DigestCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 unavailable");
    }
    std::vector<unsigned char> block(1048576);
    for (;;) {
        if (cancelled && cancelled->load()) {
            throw std::system_error(ECANCELED, std::generic_category(), "hashing " + path);
        }
        const IoResult got = read_some(fd.get(), block.data(), block.size());
        if (!got.ok()) {
            throw_errno(got.error, "read " + path);
        }
        if (got.bytes == 0) {
            break;
        }
        EVP_DigestUpdate(ctx.get(), block.data(), got.bytes);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    // Each digest byte becomes two digits, high nibble first: 0xa3 gives "a3", so SHA-256's 32
    // bytes give 64 characters.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace orvex
