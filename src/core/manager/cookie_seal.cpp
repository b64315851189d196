#include "core/manager/cookie_seal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <sodium.h>

#include "core/manager/credentials.hpp"
#include "core/manager/manager_log.hpp"
#include "core/paths/paths.hpp"
#include "core/utils/posix_io.hpp"

namespace orvex {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool is_cookie_name(const std::string& name) {
    if (name.size() != 6) {
        return false;
    }
    static constexpr std::string_view kCookie = "cookie";
    for (std::size_t i = 0; i < 6; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kCookie[i]) {
            return false;
        }
    }
    return true;
}

void ensure_sodium() {
    static const int kRc = sodium_init();
    if (kRc < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

}  // namespace

std::filesystem::path default_seal_key_path() {
    return config_dir() / "BelmaroDownloadManager" / "cookie.key";
}

CookieSeal::CookieSeal(std::filesystem::path key_path) : key_path_(std::move(key_path)) {
    ensure_sodium();
}

CookieSeal::~CookieSeal() {
    sodium_memzero(key_.data(), key_.size());
}

bool CookieSeal::key_unreadable() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(read_error_);
}

bool CookieSeal::is_sealed(std::string_view stored) {
    return stored.starts_with(kSealPrefix);
}

CookieSeal::KeyState CookieSeal::load_key() {
    if (have_key_) {
        return KeyState::loaded;
    }
    read_error_.clear();
    const auto unreadable = [this](const char* what) {
        read_error_ = std::error_code(errno, std::generic_category());
        log_unreadable(what);
        return KeyState::unreadable;
    };
    const UniqueFd fd(::open(key_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? KeyState::missing : unreadable("cannot open the cookie key");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return unreadable("cannot look at the cookie key");
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return unreadable("the cookie key is not a file");
    }
    // A whole file of another size can hold no key: nothing sealed can be opened with it.
    if (st.st_size != static_cast<off_t>(key_.size())) {
        return KeyState::damaged;
    }
    if ((st.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
    const IoResult got = read_full(fd.get(), key_.data(), key_.size());
    if (got.bytes != key_.size()) {
        // The file shrank after fstat: what is left holds no key either.
        errno = got.ok() ? EIO : got.error;
        return unreadable("cannot read the cookie key");
    }
    have_key_ = true;
    return KeyState::loaded;
}

void CookieSeal::log_unreadable(const char* what) const {
    manager_log_error(std::string(what) + " " + key_path_.string() + ": " + read_error_.message() +
                      "; it is left as it is");
}

void CookieSeal::create_key() {
    const auto dir = key_path_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);

    // Written under a private name, then published with link(): two programs creating the key
    // at once end up sharing whichever was published first.
    std::string tmp = key_path_.string() + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throw_errno("cannot create the cookie key in " + dir.string());
    }
    const std::string tmp_path(name.data());
    ::fchmod(fd.get(), 0600);
    std::array<unsigned char, 32> fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    const IoResult written = write_full(fd.get(), fresh.data(), fresh.size());
    if (!written.ok() || ::fsync(fd.get()) != 0) {
        const int saved = written.ok() ? errno : written.error;
        ::unlink(tmp_path.c_str());
        errno = saved;
        throw_errno("cannot write the cookie key " + tmp_path);
    }
    if (::link(tmp_path.c_str(), key_path_.c_str()) != 0) {
        const int link_error = errno;
        const KeyState found = link_error == EEXIST ? load_key() : KeyState::unreadable;
        if (found != KeyState::damaged) {
            // Another program published a key first (use it), or the key cannot be read now:
            // a key that may still open the stored cookies is never replaced.
            ::unlink(tmp_path.c_str());
            sodium_memzero(fresh.data(), fresh.size());
            if (found == KeyState::loaded) {
                return;
            }
            errno = link_error == EEXIST ? read_error_.value() : link_error;
            throw_errno("cannot store the cookie key " + key_path_.string());
        }
        // A damaged key file (wrong size) opens nothing: replace it.
        if (::rename(tmp_path.c_str(), key_path_.c_str()) != 0) {
            const int saved = errno;
            ::unlink(tmp_path.c_str());
            errno = saved;
            throw_errno("cannot store the cookie key " + key_path_.string());
        }
    } else {
        ::unlink(tmp_path.c_str());
    }
    key_ = fresh;
    sodium_memzero(fresh.data(), fresh.size());
    have_key_ = true;
}

std::string CookieSeal::seal(std::string_view plain) {
    std::lock_guard lock(mutex_);
    switch (load_key()) {
        case KeyState::loaded:
            break;
        case KeyState::missing:
        case KeyState::damaged:
            create_key();
            break;
        case KeyState::unreadable:
            throw std::system_error(read_error_,
                                    "cannot read the cookie key " + key_path_.string());
    }
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key_.data());
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_encoded_len(box.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), variant);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return std::string(kSealPrefix) + text;
}

std::optional<std::string> CookieSeal::open(std::string_view stored) {
    if (!is_sealed(stored)) {
        return std::string(stored);
    }
    const std::string_view b64 = stored.substr(kSealPrefix.size());
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (load_key() != KeyState::loaded) {
        return std::nullopt;
    }
    const unsigned char* nonce = box.data();
    const std::size_t cipher_len = len - crypto_secretbox_NONCEBYTES;
    std::string plain(cipher_len - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipher_len, nonce,
                                   key_.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

nlohmann::json CookieSeal::seal_extra(const nlohmann::json& extra) {
    nlohmann::json out = extra;
    if (auto credentials = out.find(kCredentialsKey);
        credentials != out.end() && credentials->is_object()) {
        *credentials = seal(credentials->dump());
    }
    auto it = out.find("headers");
    if (it == out.end() || !it->is_object()) {
        return out;
    }
    for (auto& [name, value] : it->items()) {
        // A value still sealed (its key could not be read at load) is stored again as it was.
        if (is_cookie_name(name) && value.is_string() &&
            !is_sealed(value.get_ref<const std::string&>())) {
            value = seal(value.get_ref<const std::string&>());
        }
    }
    return out;
}

nlohmann::json CookieSeal::open_extra(const nlohmann::json& extra) {
    nlohmann::json out = extra;
    if (auto credentials = out.find(kCredentialsKey);
        credentials != out.end() && credentials->is_string()) {
        std::optional<std::string> plain = open(credentials->get_ref<const std::string&>());
        nlohmann::json value = plain ? nlohmann::json::parse(*plain, nullptr, false) : nullptr;
        // While the key cannot be read they stay sealed for the next save, and are not used.
        if (value.is_object()) {
            *credentials = std::move(value);
        } else if (plain || !key_unreadable()) {
            out.erase(credentials);
        }
    }
    auto it = out.find("headers");
    if (it == out.end() || !it->is_object()) {
        return out;
    }
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : it->items()) {
        if (is_cookie_name(name) && value.is_string()) {
            if (auto plain = open(value.get_ref<const std::string&>())) {
                headers[name] = *plain;
            } else if (key_unreadable()) {
                // Kept sealed, so that the next save stores it unchanged; it is not sent.
                headers[name] = value;
            }
            continue;
        }
        headers[name] = value;
    }
    *it = std::move(headers);
    return out;
}

}  // namespace orvex
