#pragma once
// Cookie values and a download's credentials are never written to the database in clear: they are
// sealed (libsodium's secretbox) under a random per-user key kept in a file that only the user can
// read. A sealed value starts with kSealPrefix, so a plain value stored by an older program still
// loads.
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace orvex {

inline constexpr std::string_view kSealPrefix = "orvexseal1:";

// config_dir() / BelmaroDownloadManager / cookie.key
std::filesystem::path default_seal_key_path();

class CookieSeal {
  public:
    explicit CookieSeal(std::filesystem::path key_path = default_seal_key_path());
    ~CookieSeal();
    CookieSeal(const CookieSeal&) = delete;
    CookieSeal& operator=(const CookieSeal&) = delete;

    static bool is_sealed(std::string_view stored);

    // Seals a value, creating the key file (mode 0600) when it does not exist (or holds no key).
    // Throws std::system_error when the key file exists but cannot be read (permissions, EMFILE,
    // I/O): the key, and every cookie sealed with it, is left as it is.
    std::string seal(std::string_view plain);
    // A plain value as found; a sealed one unsealed; absent when it cannot be unsealed (another
    // user's or machine's key, a damaged value, no key file).
    std::optional<std::string> open(std::string_view stored);

    // Copies of an item's `extra` with every "cookie" header (any letter case), and the
    // "credentials" object as a whole, sealed / opened. Opening drops a value that cannot be
    // unsealed, except while the key file cannot be read: the value then stays sealed (and is
    // stored again as it is).
    nlohmann::json seal_extra(const nlohmann::json& extra);
    nlohmann::json open_extra(const nlohmann::json& extra);

  private:
    enum class KeyState { loaded, missing, damaged, unreadable };
    KeyState load_key();  // under mutex_; an unreadable key sets read_error_ and is logged
    void create_key();    // under mutex_
    void log_unreadable(const char* what) const;
    bool key_unreadable();

    std::filesystem::path key_path_;
    std::mutex mutex_;
    bool have_key_ = false;
    std::error_code read_error_;  // set while the last look at the key file failed
    std::array<unsigned char, 32> key_{};
};

}  // namespace orvex
