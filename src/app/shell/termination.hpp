#pragma once
// SIGTERM (a logout, a service manager) and SIGINT (Ctrl-C in a terminal) end the program the
// way Quit does, so running downloads are saved with their progress instead of being cut off.
#include <functional>

class QObject;

namespace orvex::app {

// From now on either signal runs `quit` on the GUI thread; `context` owns the watcher.
void quit_on_termination(QObject* context, std::function<void()> quit);

}  // namespace orvex::app
