#include "ui/common/status_colors.hpp"

#include <algorithm>

namespace orvex::ui {

std::optional<std::string_view> status_color(Status status) {
    const auto row = std::find_if(STATUS_COLOR.begin(), STATUS_COLOR.end(),
                                  [&](const StatusColor& c) { return c.status == status; });
    if (row == STATUS_COLOR.end()) {
        return std::nullopt;
    }
    return row->colour;
}

}  // namespace orvex::ui
