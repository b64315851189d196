#pragma once
// SIGTERM (a logout, a service manager), SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal
// went away) end the program the way Quit does, so running downloads are saved with their
// progress instead of being cut off.
#include <functional>

class QObject;

namespace orvex::app {

// From now on the three signals no longer end the process; each is kept until
// run_on_termination() takes it. Call it first, so that no moment of the start is unguarded.
void catch_termination_signals();

// Runs `end` on the GUI thread for every caught signal, those caught earlier included, once the
// event loop turns. `context` owns the watcher.
void run_on_termination(QObject* context, std::function<void()> end);

}  // namespace orvex::app
