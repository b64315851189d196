/*
 * Gives each listener event a printable name, used by event_name and by PrintTo when a test prints
 * a value.
 */
#include "core/manager/listener_event.hpp"

#include <ostream>

namespace orvex {

std::string_view event_name(ListenerEvent event) {
    switch (event) {
        case ListenerEvent::added:
            return "added";
        case ListenerEvent::changed:
            return "changed";
        case ListenerEvent::completed:
            return "completed";
        case ListenerEvent::error:
            return "error";
        case ListenerEvent::removed:
            return "removed";
    }
    // Reached only for a value outside the five enumerators, such as one cast from a stray byte.
    return "unknown";
}

void PrintTo(ListenerEvent event, std::ostream* out) {
    *out << event_name(event);
}

}  // namespace orvex
