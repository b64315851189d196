// orvexdm-host: the native messaging host that a Chromium-family browser or Firefox starts for
// the companion extension. It forwards each request to the GUI program and answers whether it
// arrived.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "native_host/caller.hpp"
#include "native_host/host_loop.hpp"

int main(int argc, char** argv) {
    // A browser that closed our output must end us with a status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const auto error = orvex::host::run_host(STDIN_FILENO, STDOUT_FILENO);
    if (!error) {
        return 0;
    }
    // Both browser families keep a host's standard error in their logs.
    const std::string caller =
        orvex::host::caller_of(std::vector<std::string>(argv + 1, argv + argc));
    std::fprintf(stderr, "orvexdm-host%s%s: %s\n", caller.empty() ? "" : " for ", caller.c_str(),
                 orvex::host::host_error_text(*error));
    return static_cast<int>(*error);
}
