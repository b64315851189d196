#include "core/rpc/rpc_secret.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/utils/posix_io.hpp"

namespace orvex::rpc {
namespace {

constexpr std::size_t kSecretBytes = 24;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

}  // namespace

std::string new_secret() {
    unsigned char bytes[kSecretBytes];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "no random bytes");
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0f]);
    }
    return text;
}

namespace {

// Creates `path` (which must not exist) holding `secret`, for its owner alone; on a failure
// nothing is left behind.
void write_new(const std::filesystem::path& path, const std::string& secret) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        fail("cannot create", path, errno);
    }
    const std::string line = secret + "\n";
    const IoResult written = write_full(fd.get(), line.data(), line.size());
    int error = written.error;
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    fd.reset();
    if (error != 0) {
        std::filesystem::remove(path);
        fail("cannot write", path, error);
    }
}

}  // namespace

std::string load_or_create_secret(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.valid()) {
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0 && (info.st_mode & 077) != 0) {
            ::fchmod(fd.get(), 0600);
        }
        std::string text;
        if (const IoResult got = read_to_end(fd.get(), text); !got.ok()) {
            fail("cannot read", path, got.error);
        }
        fd.reset();
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
        if (text.empty()) {
            fail("empty secret in", path, EINVAL);
        }
        return text;
    }
    if (errno != ENOENT) {
        fail("cannot open", path, errno);
    }
    const std::string secret = new_secret();
    write_new(path, secret);
    return secret;
}

void store_secret(const std::filesystem::path& path, const std::string& secret) {
    std::filesystem::path fresh = path;
    fresh += ".new";
    std::filesystem::remove(fresh);
    write_new(fresh, secret);
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::filesystem::remove(fresh);
        fail("cannot replace", path, error);
    }
}

}  // namespace orvex::rpc
