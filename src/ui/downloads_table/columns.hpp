#pragma once
// The downloads table's fixed columns and the colour of each status.
#include <array>
#include <optional>
#include <string_view>

#include "core/manager/status.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {

// Text keys of the column headers, in column order.
inline constexpr std::array<std::string_view, 7> COLS{
    "col_name", "col_size", "col_progress", "col_speed", "col_eta", "col_status", "col_added"};

enum Column : int {
    col_name,
    col_size,
    col_progress,
    col_speed,
    col_eta,
    col_status,
    col_added,
};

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
