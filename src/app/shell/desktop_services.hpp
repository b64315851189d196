#pragma once
// The desktop's and the updater's operations as the window and its dialogs receive them.
#include "ui/common/desktop_ops.hpp"

namespace orvex::platform {
class Notifications;
}

namespace orvex::app {

// Notices go to `notices`, which must outlive the operations.
ui::DesktopOps desktop_ops(platform::Notifications& notices);

// Checks the program's update feed; an offer downloads and verifies the installer it names.
ui::UpdateOps update_ops();

}  // namespace orvex::app
