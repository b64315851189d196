#pragma once
// The history file: every item as one row, written as CSV (UTF-8 with a byte-order mark, CR LF,
// minimal quoting) or as a JSON array indented by 2 with non-ASCII characters unescaped.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/manager/calendar_clock.hpp"
#include "core/manager/item.hpp"

namespace orvex {

// The whole file text for `items` (already in ascending id order). Any format other than
// "json" gives CSV. Times are written in the clock's local time.
std::string history_text(const std::vector<Item>& items, std::string_view format,
                         const Clock& clock);

// Writes the file, replacing any; returns the number of rows. Throws std::system_error when the
// file cannot be created or written.
std::int64_t write_history(const std::filesystem::path& path, const std::vector<Item>& items,
                           std::string_view format, const Clock& clock);

}  // namespace orvex
