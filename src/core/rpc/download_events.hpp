#pragma once
// Which notification a change of the list sends to the connected clients.
#include <optional>
#include <string>

#include "core/manager/item.hpp"
#include "core/manager/listener_event.hpp"

namespace orvex::rpc {

// "aria2.onDownloadStart", "aria2.onDownloadPause", "aria2.onDownloadComplete",
// "aria2.onDownloadError" or "aria2.onDownloadStop" for the manager's event `event` (`removed`,
// or one of the events of a change: `added`, `changed`, `completed`, `error`) on `item`, whose
// status before was `before` (absent for a new item); absent when the event is worth none.
std::optional<std::string> notification_for(ListenerEvent event, std::optional<Status> before,
                                            const Item& item);

inline constexpr const char* kNotifications[] = {
    "aria2.onDownloadStart", "aria2.onDownloadPause", "aria2.onDownloadStop",
    "aria2.onDownloadComplete", "aria2.onDownloadError",
    // Sent by aria2 for torrents alone; listed because clients ask for aria2's whole list.
    "aria2.onBtDownloadComplete"};

}  // namespace orvex::rpc
