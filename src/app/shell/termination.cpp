#include "app/shell/termination.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QSocketNotifier>

namespace orvex::app {
namespace {

int signal_pipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe that the event loop watches.
void on_signal(int) {
    const char byte = 1;
    // A failed write needs nothing more: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void catch_termination_signals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) {
        return;  // the program still runs; only a signal then ends it the hard way
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signo, &action, nullptr);
    }
}

void run_on_termination(QObject* context, std::function<void()> end) {
    if (signal_pipe[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [end = std::move(end)] {
        char bytes[64];
        while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        end();
    });
}

}  // namespace orvex::app
