#pragma once
// The downloads table's fixed columns.
#include <array>
#include <string_view>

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

}  // namespace orvex::ui
