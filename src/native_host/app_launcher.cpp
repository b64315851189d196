#include "native_host/app_launcher.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

namespace orvex::host {
namespace {

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_detached(const char* program, char* const argv[]) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) {
        ::_exit(127);
    }
    for (int stream = 0; stream < 3; ++stream) {
        ::dup2(null_fd, stream);
    }
    if (::close_range(3, ~0u, 0) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < limit; ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
    // The host ignores SIGPIPE, and an ignored signal would stay ignored across exec.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(program, argv);
    ::_exit(127);
}

}  // namespace

std::filesystem::path own_folder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

void start_app() {
    const std::filesystem::path folder = own_folder();
    const std::filesystem::path program = folder / kAppExecutable;
    std::error_code error;
    if (folder.empty() || !std::filesystem::exists(program, error)) {
        return;
    }
    std::string program_text = program.string();
    std::string argument = kAppStartArgument;
    char* const argv[] = {program_text.data(), argument.data(), nullptr};

    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            exec_detached(program_text.c_str(), argv);
        }
        ::_exit(0);
    }
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace orvex::host
