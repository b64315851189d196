#include "cli/get_options.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/utils/error_codes.hpp"

namespace orvex::cli {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The characters of an HTTP token (a header name).
bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::int64_t> parse_rate(std::string_view text) {
    text = trim(text);
    double multiplier = 1.0;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K':
                multiplier = 1024.0;
                break;
            case 'M':
                multiplier = 1024.0 * 1024.0;
                break;
            case 'G':
                multiplier = 1024.0 * 1024.0 * 1024.0;
                break;
            default:
                break;
        }
        if (multiplier != 1.0) {
            text.remove_suffix(1);
        }
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
        })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const double bytes = std::floor(value * multiplier);
    // Below 1 byte per second would round to 0, which means no limit at all.
    if (!(bytes >= 0) || bytes > 9.0e18 || (bytes == 0 && value != 0)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(bytes);
}

std::optional<std::pair<std::string, std::string>> parse_header(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = trim(text.substr(0, colon));
    const std::string_view value = trim(text.substr(colon + 1));
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(std::string(name), std::string(value));
}

std::optional<UserOption> parse_user(std::string_view text) {
    const auto colon = text.find(':');
    UserOption option{.user = std::string(text.substr(0, colon)), .password = std::nullopt};
    if (option.user.empty()) {
        return std::nullopt;
    }
    if (colon != std::string_view::npos) {
        option.password = std::string(text.substr(colon + 1));
    }
    return option;
}

bool is_delay(double seconds) {
    return std::isfinite(seconds) && seconds >= 0;
}

std::optional<std::int64_t> mib_to_bytes(std::int64_t mib) {
    constexpr std::int64_t kMiB = 1048576;
    if (mib < 0 || mib > std::numeric_limits<std::int64_t>::max() / kMiB) {
        return std::nullopt;
    }
    return mib * kMiB;
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

int exit_status_for(std::string_view code) {
    const ErrorCode* row = error_codes::find(code);
    return row != nullptr && row->exit_status ? *row->exit_status : kExitOther;
}

std::string exit_status_help() {
    std::string text =
        "Exit status:\n"
        "  0    the file is complete at its destination\n"
        "  1    error: any other failure\n"
        "  2    invalid command line\n";
    for (const ErrorCode* row : error_codes::kAll) {
        if (row->exit_status) {
            text += "  " + std::to_string(*row->exit_status) + "    " + row->code + ": ";
            text.append(row->meaning);
            text += "\n";
        }
    }
    text +=
        "  128+N  paused by signal N (130 SIGINT, 129 SIGHUP, 141 SIGPIPE, 143 SIGTERM): the\n"
        "       same command resumes; a second signal ends the program at once\n"
        "On failure the last line on stderr is \"code:detail\".";
    return text;
}

}  // namespace orvex::cli
