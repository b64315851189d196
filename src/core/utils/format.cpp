#include "core/utils/format.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace orvex {
namespace {

constexpr std::array<std::string_view, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
constexpr double kMaxEtaSeconds = 356400;  // 99 hours

}  // namespace

std::string fmt_size(std::optional<double> n) {
    if (!n || std::isnan(*n) || *n < 0) {
        return "?";
    }
    double value = *n + 0.0;  // no "-0" for a negative zero
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    // glibc's printf rounds the exact binary value, a tie going to the even digit. Room for the
    // digits of the largest double.
    char text[400];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit].data());
    return text;
}

std::string fmt_speed(double bps) {
    return fmt_size(bps) + "/s";
}

std::string fmt_eta(std::optional<double> seconds) {
    if (!seconds || std::isnan(*seconds) || *seconds < 0 || *seconds > kMaxEtaSeconds) {
        return "--";
    }
    const auto whole = static_cast<long>(*seconds);
    const long hours = whole / 3600;
    const long minutes = whole % 3600 / 60;
    const long secs = whole % 60;
    char text[32];
    if (hours != 0) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld", minutes, secs);
    }
    return text;
}

}  // namespace orvex
