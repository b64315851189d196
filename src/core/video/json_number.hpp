#pragma once
// Numbers from yt-dlp's JSON arrive as doubles of any size; casting one that does not fit is
// undefined, so every conversion to an integer goes through clamped_number.
#include <cmath>
#include <limits>

namespace orvex {

// `value` as T: NaN gives 0, values beyond T's range give its smallest or largest value, others
// are cut towards zero.
template <class T>
T clamped_number(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both bounds are powers of two (or exact), so the comparisons are exact.
    constexpr double kLowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kPastHighest = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    if (value <= kLowest) {
        return std::numeric_limits<T>::min();
    }
    if (value >= kPastHighest) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

}  // namespace orvex
