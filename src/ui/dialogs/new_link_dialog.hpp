#pragma once
// The box that asks for a fresh link of a download whose link expired, and whether the old
// site's cookies (with the page it was found on) may go to the new address when it is on another
// site; off unless the user ticks it.
#include <optional>
#include <string>

class QWidget;

namespace orvex::ui {

struct NewLink {
    std::string url;  // trimmed, never empty
    bool keep_site_headers = false;
};

// Modal, with `current_url` filled in; absent when the user cancels or leaves the link empty.
std::optional<NewLink> ask_new_link(QWidget* parent, const std::string& current_url);

}  // namespace orvex::ui
