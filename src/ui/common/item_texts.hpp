#pragma once
// An item's size and times as the table and the details panel show them.
#include <QString>

#include "core/manager/item.hpp"

namespace orvex::ui {

// The total size behind a left-to-right mark; the bytes received for a completed item of unknown
// size; "?" otherwise.
QString size_text(const Item& item);

// Local date and time to the minute behind a left-to-right mark; empty for a time that cannot be
// shown.
QString time_text(double epoch);

}  // namespace orvex::ui
