#pragma once
// The GUI program's start, run and stop.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex {
class Manager;
}
namespace orvex::ui {
class MainWindow;
}

namespace orvex::app {

// Runs the program with its arguments (without the program's own name) and returns the exit
// status: 0 when a running instance took the message over, else the event loop's status.
int main(const std::vector<std::string>& args);

// Applies the settings "language" and "theme" to the whole application and, when there is one,
// to the window.
void restyle(const Manager& manager, ui::MainWindow* window);

// Handles one instance message ("show", "add", "video"); anything else is ignored. A message
// of the wrong shape throws, and the channel logs it.
void on_message(ui::MainWindow& window, const nlohmann::json& message);

}  // namespace orvex::app
