#include "ui/details_panel/byte_range_text.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace orvex::ui {
namespace {

constexpr std::array<std::string_view, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
constexpr int kMostDecimals = 3;

struct Scale {
    std::size_t unit = 0;
    int decimals = 0;
};

std::string number(std::int64_t bytes, Scale scale) {
    double value = static_cast<double>(bytes);
    for (std::size_t i = 0; i < scale.unit; ++i) {
        value /= 1024;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", scale.decimals, value);
    return text;
}

Scale scale_of(std::int64_t begin, std::int64_t end) {
    Scale scale;
    for (double value = static_cast<double>(end); value >= 1024 && scale.unit + 1 < kUnits.size();
         value /= 1024) {
        ++scale.unit;
    }
    while (scale.unit > 0) {
        for (scale.decimals = 1; scale.decimals <= kMostDecimals; ++scale.decimals) {
            if (number(begin, scale) != number(end, scale)) {
                return scale;
            }
        }
        --scale.unit;
    }
    return {0, 0};  // whole bytes always differ
}

}  // namespace

std::string range_text(std::int64_t begin, std::int64_t end) {
    const Scale scale = scale_of(begin, end);
    return number(begin, scale) + " \u2013 " + number(end, scale) + " " +
           std::string(kUnits[scale.unit]);
}

std::string position_text(std::int64_t position, std::int64_t begin, std::int64_t end) {
    const Scale scale = scale_of(begin, end);
    return number(position, scale) + " " + std::string(kUnits[scale.unit]);
}

}  // namespace orvex::ui
