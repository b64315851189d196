#include "app/shell/uncaught.hpp"

#include <cstdlib>
#include <iostream>

#include "core/log/log.hpp"

namespace orvex::app {

void log_uncaught(std::exception_ptr error) {
    program_log().critical("uncaught", error);
    std::cerr << "uncaught: " << format_trace(error) << std::flush;
}

void install_terminate_hook() {
    std::set_terminate([] {
        log_uncaught(std::current_exception());
        std::abort();
    });
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        log_uncaught(std::current_exception());
        return false;
    }
}

}  // namespace orvex::app
