// orvexdm-host: the native messaging host that a Chromium-family browser starts for the
// companion extension. It forwards each request to the GUI program and answers whether it
// arrived.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "native_host/host_loop.hpp"

int main() {
    // A browser that closed our output must end us with a status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const auto error = orvex::host::run_host(STDIN_FILENO, STDOUT_FILENO);
    if (!error) {
        return 0;
    }
    // Chromium keeps a host's standard error in its log.
    std::fprintf(stderr, "orvexdm-host: %s\n", orvex::host::host_error_text(*error));
    return static_cast<int>(*error);
}
