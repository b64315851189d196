#pragma once
// Checks the shape of a log line's time stamp, "YYYY-MM-DD HH:MM:SS,mmm".
#include <cctype>
#include <string_view>

namespace orvex::test {

inline constexpr size_t kStampLength = 23;

inline bool is_time_stamp(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd,ddd";
    if (text.size() != shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                  : text[i] == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace orvex::test
