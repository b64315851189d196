#include "core/video/format_selector.hpp"

namespace orvex {

std::string format_selector(std::optional<int> height, std::string_view container) {
    // "<=" rather than "<=?": a format whose height is unknown does not meet the bound.
    const std::string bound =
        height && *height != 0 ? "[height<=" + std::to_string(*height) + "]" : "";
    if (container == "webm") {
        return "bv[ext=webm]" + bound + "+ba[ext=webm]/bv" + bound + "+ba/b" + bound;
    }
    return "bv[ext=mp4]" + bound + "+ba[ext=m4a]/bv" + bound + "+ba/b[ext=mp4]" + bound + "/b" +
           bound;
}

}  // namespace orvex
