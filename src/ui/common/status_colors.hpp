#pragma once
// The colour of each status: the table's status column and progress bars, the details panel's
// piece map and speed graph.
#include <array>
#include <optional>
#include <string_view>

#include "core/manager/status.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {

struct StatusColor {
    Status status;
    std::string_view colour;
};

inline constexpr std::array<StatusColor, 5> STATUS_COLOR{{
    {Status::downloading, theme::ACCENT},
    {Status::completed, "#3ecf8e"},
    {Status::error, "#ff6b6b"},
    {Status::paused, "#9aa3b2"},
    {Status::queued, "#7aa7ff"},
}};

// The status column's colour for a status outside STATUS_COLOR.
inline constexpr std::string_view kOtherStatusColor = "#9aa3b2";

// The colour of `status` in STATUS_COLOR, or absent when the table has no row for it.
std::optional<std::string_view> status_color(Status status);

}  // namespace orvex::ui
