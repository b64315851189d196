#include "core/rpc/option_values.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include "core/rpc/rpc_fault.hpp"

namespace orvex::rpc {
namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw RpcFault("option " + name + ": " + why);
}

std::string scalar_text(const std::string& name, const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number_integer()) {
        return value.dump();
    }
    refuse(name, "expected a string");
}

bool is_token_char(unsigned char c) {
    static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    return c > 0x20 && c < 0x7f && kSeparators.find(static_cast<char>(c)) == std::string::npos;
}

}  // namespace

std::int64_t option_integer(const std::string& name, const nlohmann::json& value, std::int64_t min,
                            std::int64_t max) {
    const std::string text = scalar_text(name, value);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        refuse(name, "not a whole number: " + text);
    }
    if (number < min || number > max) {
        refuse(name, "expected " + std::to_string(min) + " to " + std::to_string(max));
    }
    return number;
}

std::int64_t option_bytes(const std::string& name, const nlohmann::json& value) {
    std::string text = scalar_text(name, value);
    std::int64_t unit = 1;
    if (!text.empty()) {
        const char suffix =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        if (suffix == 'K' || suffix == 'M') {
            unit = suffix == 'K' ? 1024 : 1024 * 1024;
            text.pop_back();
        }
    }
    const std::int64_t count =
        option_integer(name, text, 0, std::numeric_limits<std::int64_t>::max() / unit);
    return count * unit;
}

bool option_bool(const std::string& name, const nlohmann::json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value == "true") {
        return true;
    }
    if (value == "false") {
        return false;
    }
    refuse(name, "expected true or false");
}

std::string option_text(const std::string& name, const nlohmann::json& value) {
    if (!value.is_string()) {
        refuse(name, "expected a string");
    }
    return value.get<std::string>();
}

std::map<std::string, std::string> option_headers(const nlohmann::json& value) {
    const nlohmann::json list = value.is_array() ? value : nlohmann::json::array({value});
    std::map<std::string, std::string> headers;
    for (const nlohmann::json& entry : list) {
        const std::string line = option_text("header", entry);
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0 ||
            line.find_first_of("\r\n") != std::string::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                         [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
            refuse("header", "expected \"Name: value\" on one line");
        }
        std::string text = line.substr(colon + 1);
        const auto first = text.find_first_not_of(" \t");
        const auto last = text.find_last_not_of(" \t");
        headers[line.substr(0, colon)] =
            first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    return headers;
}

std::string option_sha256(const nlohmann::json& value) {
    static constexpr std::string_view kPrefix = "sha-256=";
    std::string text = option_text("checksum", value);
    if (text.size() != kPrefix.size() + 64 ||
        !std::equal(kPrefix.begin(), kPrefix.end(), text.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        refuse("checksum", "only sha-256=<64 hexadecimal digits> is supported");
    }
    std::string digest = text.substr(kPrefix.size());
    for (char& c : digest) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            refuse("checksum", "only sha-256=<64 hexadecimal digits> is supported");
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return digest;
}

std::filesystem::path confined_folder(const std::string& dir, const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    if (dir.empty() || dir.find('\0') != std::string::npos) {
        refuse("dir", "expected a folder");
    }
    const fs::path asked = fs::path(dir).is_absolute() ? fs::path(dir) : root / dir;
    std::error_code error;
    const fs::path real_root = fs::weakly_canonical(root, error);
    const fs::path real_asked = error ? fs::path() : fs::weakly_canonical(asked, error);
    if (error) {
        refuse("dir", "cannot resolve " + dir);
    }
    const auto [end_root, end_asked] =
        std::mismatch(real_root.begin(), real_root.end(), real_asked.begin(), real_asked.end());
    if (end_root != real_root.end()) {
        refuse("dir", "must lie inside " + root.string());
    }
    return real_asked;
}

}  // namespace orvex::rpc
