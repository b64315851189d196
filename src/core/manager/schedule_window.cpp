/*
 * Parses "H:M" window bounds into minutes since midnight and tests whether a minute lies in the
 * window, treating a start after the stop as a window that wraps past midnight.
 */
#include "core/manager/schedule_window.hpp"

#include <charconv>
#include <stdexcept>
#include <string>

namespace orvex {
namespace {

long parse_int(std::string_view text, std::string_view whole) {
    const auto b = text.find_first_not_of(" \t");
    const auto e = text.find_last_not_of(" \t");
    if (b == std::string_view::npos) {
        throw std::invalid_argument("invalid time of day: " + std::string(whole));
    }
    // Only blanks and tabs are trimmed; `from_chars` rejects a '+' sign, so it is stripped here,
    // while a '-' is left for `from_chars`.
    text = text.substr(b, e - b + 1);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    long out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        throw std::invalid_argument("invalid time of day: " + std::string(whole));
    }
    return out;
}

long minute_of(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        throw std::invalid_argument("invalid time of day: " + std::string(text));
    }
    // E.g. " 1:30" gives 1 * 60 + 30 = 90; any other text around the colon throws with the whole
    // bound in the message.
    return parse_int(text.substr(0, colon), text) * 60 + parse_int(text.substr(colon + 1), text);
}

}  // namespace

bool in_window(int minute_of_day, std::string_view start, std::string_view stop) {
    const long a = minute_of(start);
    const long b = minute_of(stop);
    if (a == b) {
        return true;
    }
    if (a < b) {
        return a <= minute_of_day && minute_of_day < b;
    }
    // Wrapping window, e.g. 22:00..06:00 (1320..360): minutes 1400 and 100 are open, 720 is not.
    return minute_of_day >= a || minute_of_day < b;
}

}  // namespace orvex
