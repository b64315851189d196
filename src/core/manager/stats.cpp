/*
 * Adds items to the status-bar figures and finds the free space for a folder that may not exist
 * yet.
 */
#include "core/manager/stats.hpp"

#include <filesystem>
#include <system_error>

namespace orvex {

void count_item(const Item& item, Stats& stats) {
    if (item.status == Status::downloading) {
        ++stats.active;
        stats.speed += item.speed;
    } else if (item.status == Status::queued) {
        ++stats.queued;
    }
}

std::int64_t free_space_for(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::path p(folder);
    std::error_code ec;
    // Walks up to the nearest existing ancestor, e.g. /a/b/new/dir to /a/b; the parent check stops
    // at the root.
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p) {
            break;
        }
        p = std::move(parent);
    }
    const fs::space_info info = fs::space(p.empty() ? fs::path(".") : p, ec);
    if (ec) {
        return 0;
    }
    return static_cast<std::int64_t>(info.available);
}

}  // namespace orvex
