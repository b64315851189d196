#pragma once
// The pieces of orvexdm-get's command line that have rules of their own: rates with binary
// suffixes, "Name: value" headers, and one exit status per error code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvex::cli {

// "500", "64K", "1.5M", "2G" (K = 1024, any letter case) as bytes per second; absent when the
// text is no such rate, or a rate above 0 but below 1 byte per second. "0" is no limit.
std::optional<std::int64_t> parse_rate(std::string_view text);

// "Name: value" split at the first colon, blanks around the value removed; absent when there
// is no colon, when the name is empty or holds anything but HTTP token characters, or when the
// value holds a line break or a NUL (each would add a header or a request of its own).
std::optional<std::pair<std::string, std::string>> parse_header(std::string_view text);

// curl's "USER[:PASSWORD]": the user before the first colon, the password after it; no password
// without a colon. Absent when the user is empty.
struct UserOption {
    std::string user;
    std::optional<std::string> password;
};
std::optional<UserOption> parse_user(std::string_view text);

// A back-off delay in seconds: finite and not negative.
bool is_delay(double seconds);

// `mib` MiB in bytes; absent when negative or when the bytes do not fit in 63 bits.
std::optional<std::int64_t> mib_to_bytes(std::int64_t mib);

// 64 hexadecimal digits.
bool is_sha256_hex(std::string_view text);

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
// The exit status for an error code ("link", "network", ...) from the error code table;
// kExitOther for codes without a status of their own.
int exit_status_for(std::string_view code);
inline constexpr int kExitOther = 1;

// The exit statuses as listed by --help.
std::string exit_status_help();

}  // namespace orvex::cli
