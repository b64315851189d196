/*
 * Reads typed values from the settings map, accepting numbers, booleans or text stored where
 * another type was meant. From those values it derives the limiter rate, the run cap and a run's
 * connection count, and eco mode tightens all three.
 */
#include "core/manager/limits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace orvex {
namespace {

constexpr std::int64_t kEcoRateKib = 2048;

const nlohmann::json* lookup(const Settings& settings, std::string_view key) {
    auto it = settings.find(std::string(key));
    return it == settings.end() ? nullptr : &it->second;
}

}  // namespace

std::int64_t setting_int(const Settings& settings, std::string_view key, std::int64_t fallback) {
    const nlohmann::json* v = lookup(settings, key);
    if (v == nullptr) {
        return fallback;
    }
    if (v->is_number_integer()) {
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Floats are truncated toward zero, so 3.9 gives 3 and -2.5 gives -2; NaN or infinity
        // gives the fallback.
        return std::isfinite(d) ? static_cast<std::int64_t>(std::trunc(d)) : fallback;
    }
    if (v->is_boolean()) {
        return v->get<bool>() ? 1 : 0;
    }
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        std::size_t b = s.find_first_not_of(" \t");
        std::size_t e = s.find_last_not_of(" \t");
        if (b == std::string::npos) {
            return fallback;
        }
        // Spaces and tabs around the number and one leading plus are allowed, so " +42 " gives 42;
        // "4x", blank text or an out-of-range value gives the fallback.
        if (s[b] == '+') {
            ++b;
        }
        std::int64_t out = 0;
        auto [ptr, ec] = std::from_chars(s.data() + b, s.data() + e + 1, out);
        return ec == std::errc() && ptr == s.data() + e + 1 ? out : fallback;
    }
    return fallback;
}

bool setting_bool(const Settings& settings, std::string_view key) {
    const nlohmann::json* v = lookup(settings, key);
    if (v == nullptr || v->is_null()) {
        return false;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    if (v->is_number()) {
        return v->get<double>() != 0.0;
    }
    if (v->is_string() || v->is_array() || v->is_object()) {
        // The string check is needed because empty() is false for any JSON string; non-empty text,
        // even "0", counts as true.
        return !v->empty() && !(v->is_string() && v->get_ref<const std::string&>().empty());
    }
    return false;
}

std::string setting_text(const Settings& settings, std::string_view key,
                         std::string_view fallback) {
    const nlohmann::json* v = lookup(settings, key);
    if (v == nullptr || !v->is_string()) {
        return std::string(fallback);
    }
    return v->get<std::string>();
}

std::int64_t limiter_rate(const Settings& settings) {
    std::int64_t kib = setting_int(settings, "speed_limit_kbps", 0);
    if (setting_bool(settings, "eco_mode")) {
        // Eco mode caps the rate at 2048 KiB: an unset 0 becomes 2048, 5000 becomes 2048 and 100
        // stays 100, and the result is in bytes, so 100 gives 102400.
        kib = kib == 0 ? kEcoRateKib : std::min(kib, kEcoRateKib);
    }
    return kib * 1024;
}

int max_concurrent(const Settings& settings) {
    if (setting_bool(settings, "eco_mode")) {
        return 1;
    }
    std::int64_t n = setting_int(settings, "max_concurrent", 0);
    // An absent value or 0 means the default of 3, and the result is kept between 1 and 1048576.
    if (n == 0) {
        n = 3;
    }
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, 1 << 20));
}

int run_connections(const Settings& settings, int connections) {
    return setting_bool(settings, "eco_mode") ? std::min(connections, 2) : connections;
}

}  // namespace orvex
