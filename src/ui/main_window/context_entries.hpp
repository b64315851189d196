#pragma once
// Which entries the downloads table's context menu offers for the first selected item.
#include <string_view>
#include <vector>

#include "core/manager/item.hpp"

namespace orvex::ui {

// Text keys in menu order; an empty key stands for a separator.
std::vector<std::string_view> context_entries(const Item& first);

}  // namespace orvex::ui
