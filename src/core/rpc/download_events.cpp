/*
 * Maps a manager event and the item's change of status to the name of the client notification, if
 * any.
 */
#include "core/rpc/download_events.hpp"

namespace orvex::rpc {

std::optional<std::string> notification_for(ListenerEvent event, std::optional<Status> before,
                                            const Item& item) {
    if (event == ListenerEvent::removed) {
        return "aria2.onDownloadStop";
    }
    // An unchanged status, e.g. a progress update while downloading, sends nothing; removal was
    // handled first.
    if (before == item.status) {
        return std::nullopt;
    }
    switch (item.status) {
        case Status::downloading:
            return "aria2.onDownloadStart";
        case Status::paused:
            // A new item added paused (before absent) sends no pause notice.
            return before ? std::optional<std::string>("aria2.onDownloadPause") : std::nullopt;
        case Status::completed:
            return "aria2.onDownloadComplete";
        case Status::error:
            return "aria2.onDownloadError";
        case Status::queued:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace orvex::rpc
