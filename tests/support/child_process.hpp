#pragma once
// A program started by a test: its argument vector, its environment, its working folder and where
// its standard streams go (the test's own, nowhere, a file, or a pipe the test writes or reads).
// When the object goes, a child that still runs gets `stop_signal` and is reaped; the kernel sends
// it SIGTERM when the test process dies first, so that a crashed test leaves nothing running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace orvex::test {

// Where one standard stream of a child goes.
struct Stream {
    enum class Kind { inherit, null, file, pipe };

    static Stream inherit() { return {Kind::inherit, {}}; }
    static Stream null() { return {Kind::null, {}}; }
    // Output written to (truncated) or input read from the file at `path`.
    static Stream file(std::string path) { return {Kind::file, std::move(path)}; }
    // Standard input written by the test, or standard output read by it.
    static Stream pipe() { return {Kind::pipe, {}}; }

    Kind kind = Kind::inherit;
    std::string path;
};

struct ChildOptions {
    // The whole environment ("NAME=value"); nullopt passes the test's own.
    std::optional<std::vector<std::string>> env;
    std::filesystem::path cwd;  // empty: the test's
    Stream in = Stream::null();
    Stream out = Stream::inherit();
    Stream err = Stream::inherit();
    int stop_signal = SIGKILL;
};

// The exit status of a wait status, or -1 when the child did not exit by itself (or has not
// ended).
inline int exit_code(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class ChildProcess {
  public:
    // Starts `argv` (a name without a slash is looked up in PATH). Throws when it cannot be
    // started.
    explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = ChildOptions())
        : stop_signal_(options.stop_signal) {
        if (options.err.kind == Stream::Kind::pipe) {
            throw std::invalid_argument("standard error goes to a file, nowhere or the test's");
        }
        std::vector<std::string> env_text;
        if (options.env) {
            env_text = std::move(*options.env);
        } else {
            for (char** entry = environ; *entry != nullptr; ++entry) {
                env_text.emplace_back(*entry);
            }
        }
        const std::vector<char*> args = pointers(argv);
        const std::vector<char*> envp = pointers(env_text);
        const Ends in = open_stream(options.in, STDIN_FILENO);
        const Ends out = open_stream(options.out, STDOUT_FILENO);
        const Ends err = open_stream(options.err, STDERR_FILENO);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here to exec: the test may run threads.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            for (const auto& [child_fd, target] :
                 {std::pair{in.child, STDIN_FILENO}, std::pair{out.child, STDOUT_FILENO},
                  std::pair{err.child, STDERR_FILENO}}) {
                if (child_fd >= 0 && ::dup2(child_fd, target) < 0) {
                    ::_exit(127);
                }
            }
            if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
                ::_exit(127);
            }
            ::execvpe(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        for (const Ends& ends : {in, out, err}) {
            close_fd(ends.child);
        }
        input_ = in.parent;
        output_ = out.parent;
        if (pid_ < 0) {
            const int error = errno;
            close_input();
            close_output();
            throw std::system_error(error, std::generic_category(), "fork");
        }
    }
    ~ChildProcess() {
        close_input();
        close_output();
        if (!status_) {
            ::kill(pid_, stop_signal_);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signo) const { ::kill(pid_, signo); }

    // To standard input (Stream::pipe()).
    void write_input(std::string_view bytes) {
        if (::write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("short write to the child");
        }
    }
    void close_input() { close_fd(std::exchange(input_, -1)); }

    // From standard output (Stream::pipe()): reads until `count` bytes or the end of the output,
    // for at most `limit`.
    std::string read_output(std::size_t count, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pending_.size() < count && fill_pending(deadline)) {
        }
        const std::size_t taken = std::min(count, pending_.size());
        std::string out = pending_.substr(0, taken);
        pending_.erase(0, taken);
        return out;
    }
    std::string read_all_output(std::chrono::milliseconds limit) {
        return read_output(SIZE_MAX, limit);
    }
    // The next line of standard output without its end, or nullopt when none is complete within
    // `limit` or the output ended.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t end;
        while ((end = pending_.find('\n')) == std::string::npos) {
            if (!fill_pending(deadline)) {
                return std::nullopt;
            }
        }
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
    }
    // The reader going away: what the child writes later fails (EPIPE).
    void close_output() { close_fd(std::exchange(output_, -1)); }

    // Whether the child still runs; reaps it once it has ended.
    bool running() {
        if (status_) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        }
        return !status_;
    }
    // The wait status once the child has ended, polled for at most `limit`; nullopt when it
    // still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    // The wait status, however long the child takes.
    int wait() {
        while (!status_) {
            int status = 0;
            const pid_t reaped = ::waitpid(pid_, &status, 0);
            if (reaped == pid_) {
                status_ = status;
            } else if (reaped < 0 && errno != EINTR) {
                throw std::system_error(errno, std::generic_category(), "waitpid");
            }
        }
        return *status_;
    }

  private:
    // The child's end of a stream and the test's end of a pipe (-1 where there is none).
    struct Ends {
        int child = -1;
        int parent = -1;
    };

    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    }

    static Ends open_stream(const Stream& stream, int target) {
        const bool input = target == STDIN_FILENO;
        Ends ends;
        switch (stream.kind) {
            case Stream::Kind::inherit:
                return ends;
            case Stream::Kind::null:
                ends.child = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                break;
            case Stream::Kind::file:
                ends.child = input ? ::open(stream.path.c_str(), O_RDONLY | O_CLOEXEC)
                                   : ::open(stream.path.c_str(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                break;
            case Stream::Kind::pipe: {
                int fds[2];
                if (::pipe2(fds, O_CLOEXEC) != 0) {
                    throw std::system_error(errno, std::generic_category(), "pipe2");
                }
                ends.child = input ? fds[0] : fds[1];
                ends.parent = input ? fds[1] : fds[0];
                return ends;
            }
        }
        if (ends.child < 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "open " + (stream.path.empty() ? "/dev/null" : stream.path));
        }
        return ends;
    }

    static void close_fd(int fd) {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // Appends what the output has within `deadline`; false at its end or when time is up.
    bool fill_pending(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        if (output_ < 0 || left.count() <= 0 ||
            ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int stop_signal_;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;  // output read but not yet taken
    std::optional<int> status_;
};

// A helper server (a bus daemon, a TLS front) that says where it listens on its first line of
// output: started, that line read (what it writes later is not), ended with SIGTERM when the
// object goes. Throws when it writes no line within `limit`.
class HelperServer {
  public:
    explicit HelperServer(std::vector<std::string> argv,
                          std::chrono::milliseconds limit = std::chrono::seconds(30))
        : process_(argv, options()) {
        const std::optional<std::string> line = process_.read_line(limit);
        process_.close_output();
        if (!line || line->empty()) {
            throw std::runtime_error(argv[0] + " wrote no line");
        }
        first_line_ = *line;
    }

    const std::string& first_line() const { return first_line_; }

  private:
    static ChildOptions options() {
        ChildOptions options;
        options.out = Stream::pipe();
        options.stop_signal = SIGTERM;
        return options;
    }

    ChildProcess process_;
    std::string first_line_;
};

}  // namespace orvex::test
