#pragma once
// The last line of defence: errors that nothing else caught are written to the log as CRITICAL
// "uncaught" records with their trace.
#include <exception>

#include <QApplication>

namespace orvex::app {

// Writes the CRITICAL "uncaught" record (and the same to standard error, in case the log is
// what failed).
void log_uncaught(std::exception_ptr error);

// A failure on another thread that nothing caught: logged, then the process ends as before.
void install_terminate_hook();

// The Qt application whose event delivery logs an error escaping a slot or an event handler
// instead of letting it unwind through Qt; the event loop goes on.
class Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvex::app
