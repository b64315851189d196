#pragma once
// The update check when the program starts.
#include <memory>

#include "ui/common/desktop_ops.hpp"
#include "ui/common/run_bg.hpp"

namespace orvex::ui {
class MainWindow;
}

namespace orvex::app {

// Asks the update feed in the background and shows a notice when a newer version exists. Any
// failure is silent: the About dialog is where updates are handled. Keep the handle until the
// window ends; dropping it drops the outcome.
std::shared_ptr<ui::BgCall> check_updates_at_start(ui::MainWindow& window,
                                                   const ui::UpdateOps& update);

}  // namespace orvex::app
