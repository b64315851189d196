#pragma once
// What happened to an item, as the manager's listeners are told.
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace orvex {

enum class ListenerEvent : std::uint8_t {
    added,      // a new item
    changed,    // a change of status, limits, link or extra values
    completed,  // a run ended with the finished file
    error,      // a run failed
    removed,    // the item left the list
};

// "added", "changed", "completed", "error", "removed".
std::string_view event_name(ListenerEvent event);
// Prints the event's name where a value is printed (test failures).
void PrintTo(ListenerEvent event, std::ostream* out);

}  // namespace orvex
