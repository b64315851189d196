#pragma once
// A helper program started by a test (a server, a bus daemon): its first line of output is read
// as it starts, and it is ended with SIGTERM when the object goes, or by the kernel when the test
// process dies first, so that a crashed test leaves nothing running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvex::test {

class ChildProcess {
  public:
    // Runs `argv` (looked up in PATH) and waits at most `seconds` for the first line that it
    // writes to its standard output, which is then closed. Throws when it cannot be started or
    // writes no line.
    explicit ChildProcess(std::vector<std::string> argv, int seconds = 30) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::dup2(out[1], STDOUT_FILENO);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            throw std::runtime_error("fork failed");
        }
        char c;
        pollfd ready{out[0], POLLIN, 0};
        while (::poll(&ready, 1, seconds * 1000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            first_line_ += c;
        }
        ::close(out[0]);
        if (first_line_.empty()) {
            stop();
            throw std::runtime_error(argv[0] + " wrote no line");
        }
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& first_line() const { return first_line_; }

  private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    pid_t pid_ = 0;
    std::string first_line_;
};

}  // namespace orvex::test
