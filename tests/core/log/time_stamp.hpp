#pragma once
// Checks the shape of a log line's time stamp, "YYYY-MM-DD HH:MM:SS,mmm".
#include <cctype>
#include <string_view>

namespace orvex::test {

inline constexpr size_t kStampLength = 23;

inline bool is_time_stamp(std::string_view text) {
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd,ddd";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (size_t i = 0; i < kShape.size(); ++i) {
        bool ok = kShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                   : text[i] == kShape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace orvex::test
