#pragma once
// The figures of the status bar and the tray tooltip.
#include <cstdint>
#include <string>

#include "core/manager/item.hpp"

namespace orvex {

struct Stats {
    double speed = 0.0;       // sum over "downloading" items, bytes per second
    std::int64_t active = 0;  // items "downloading"
    std::int64_t queued = 0;  // items "queued"
    std::int64_t session_bytes = 0;
    std::int64_t today_bytes = 0;  // today's traffic row plus the bytes not yet booked
    std::int64_t total_bytes = 0;  // the whole traffic table plus the bytes not yet booked
    std::int64_t free_space = 0;   // free bytes on the volume of the main download folder
    // The last write of the list or of the traffic to the database failed (a full disk): what it
    // held waits in memory for the next write, which is tried again.
    bool unsaved = false;
};

// Adds an item to the figures: its speed and count when "downloading", its count when "queued".
void count_item(const Item& item, Stats& stats);

// Free bytes on the volume of `folder`, or of its nearest existing parent (the current folder
// when the text runs out); 0 when the file system gives no answer.
std::int64_t free_space_for(const std::string& folder);

}  // namespace orvex
