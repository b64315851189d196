#pragma once
// The sidebar's filters: which entries it has, which items each one matches, and the counts it
// shows beside them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/manager/item.hpp"

namespace orvex::ui {

// ("status", "all" | "active" | "queued" | "paused" | "completed" | "errors") or
// ("cat", a category).
struct FilterKey {
    std::string kind;
    std::string key;
    friend bool operator==(const FilterKey&, const FilterKey&) = default;
};

struct SideEntry {
    FilterKey filter;
    std::string label_key;  // text key of the bare label
};

// The status entries, then one entry per category, in the sidebar's order.
const std::vector<SideEntry>& side_entries();

// Whether `item` passes the filter and the search. `query` is the search text already stripped
// and lower-cased; it must occur in the lower-cased file name or link (empty matches all).
bool matches(const Item& item, const FilterKey& filter, const QString& query);

// How many of `items` each entry of side_entries() matches, ignoring any search.
std::vector<int> side_counts(const std::vector<Item>& items);

// "label  (n)" for a count above 0, the bare label otherwise.
QString side_text(const QString& label, int count);

}  // namespace orvex::ui
