#include "core/engine/range_headers.hpp"

#include <algorithm>
#include <charconv>

#include "core/engine/errors.hpp"

namespace orvex {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view trim_blanks(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::optional<std::int64_t> decimal_value(std::string_view text) {
    // 18 digits always fit in 63 bits; no real length needs more.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> if_range_value(const std::optional<std::string>& etag,
                                          const std::optional<std::string>& last_modified) {
    if (etag && !etag->starts_with("W/")) {
        return etag;
    }
    return last_modified;
}

std::optional<std::int64_t> content_length_value(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> content_range_total(std::string_view value) {
    auto slash = value.rfind('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    return content_length_value(trim_blanks(value.substr(slash + 1)));
}

void check_content_range(std::string_view header, std::int64_t pos, std::int64_t size) {
    const auto blank = header.find(' ');
    if (blank == std::string_view::npos) {
        throw RangeNotSupported("bad Content-Range");
    }
    const std::string_view spec = header.substr(blank + 1);
    const auto slash = spec.find('/');
    if (slash == std::string_view::npos || spec.find('/', slash + 1) != std::string_view::npos) {
        throw RangeNotSupported("bad Content-Range");
    }
    const std::string_view range = spec.substr(0, slash);
    const std::optional<std::int64_t> first = decimal_value(trim(range.substr(0, range.find('-'))));
    if (!first) {
        throw RangeNotSupported("bad Content-Range");
    }
    const std::optional<std::int64_t> total = decimal_value(trim(spec.substr(slash + 1)));
    if (*first != pos || (total && *total != size)) {
        throw RangeNotSupported("Content-Range mismatch (file changed?)");
    }
}

}  // namespace orvex
