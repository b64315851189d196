#include "ui/main_window/side_filters.hpp"

#include "core/utils/categories.hpp"

namespace orvex::ui {
namespace {

bool status_matches(Status status, std::string_view key) {
    if (key == "all") {
        return true;
    }
    if (key == "active") {
        return status == Status::downloading;
    }
    if (key == "errors") {
        return status == Status::error;
    }
    return status_name(status) == key;
}

bool filter_matches(const Item& item, const FilterKey& filter) {
    if (filter.kind == "cat") {
        return item.category == filter.key;
    }
    return status_matches(item.status, filter.key);
}

}  // namespace

const std::vector<SideEntry>& side_entries() {
    static const std::vector<SideEntry> kEntries = [] {
        std::vector<SideEntry> list;
        for (const char* key : {"all", "active", "queued", "paused", "completed", "errors"}) {
            list.push_back({{"status", key}, key});
        }
        for (const auto& category : CATEGORIES) {
            list.push_back({{"cat", std::string(category)}, "cat_" + std::string(category)});
        }
        return list;
    }();
    return kEntries;
}

bool matches(const Item& item, const FilterKey& filter, const QString& query) {
    if (!filter_matches(item, filter)) {
        return false;
    }
    if (query.isEmpty()) {
        return true;
    }
    return QString::fromStdString(item.filename).toLower().contains(query) ||
           QString::fromStdString(item.url).toLower().contains(query);
}

std::vector<int> side_counts(const std::vector<Item>& items) {
    const auto& entries = side_entries();
    std::vector<int> counts(entries.size(), 0);
    for (const Item& item : items) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            counts[i] += filter_matches(item, entries[i].filter) ? 1 : 0;
        }
    }
    return counts;
}

QString side_text(const QString& label, int count) {
    if (count <= 0) {
        return label;
    }
    return label + QStringLiteral("  (%1)").arg(count);
}

}  // namespace orvex::ui
