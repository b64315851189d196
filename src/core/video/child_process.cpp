#include "core/video/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace orvex {

namespace {

// Without an exit descriptor, how often the child's end is looked for.
constexpr std::chrono::milliseconds kExitCheckInterval{100};

std::system_error os_error(const char* what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

// The caller's environment with `overrides` laid over it, as "NAME=value" texts.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!overrides.contains(name)) {
            env.emplace_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        env.push_back(name + "=" + value);
    }
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Where to look for `program`: itself when it names a path, else each folder of the PATH in
// turn. Empty and relative entries are skipped: the child resolves them after moving into its
// working folder (the download folder), where anyone could have put a program of that name.
std::vector<std::string> program_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return {program};
    }
    const char* path_var = std::getenv("PATH");
    std::string_view rest = path_var != nullptr ? path_var : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (dir.starts_with('/')) {
            candidates.push_back(std::string(dir) + "/" + program);
        }
        if (colon == std::string_view::npos) {
            return candidates;
        }
        rest.remove_prefix(colon + 1);
    }
}

// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int open_exit_fd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Everything the child needs, made before fork: between fork and exec the child may only make
// async-signal-safe calls, so it allocates nothing.
struct ExecPlan {
    pid_t parent;
    int out_fd;
    int err_fd;
    int status_fd;  // close-on-exec; carries errno when the exec fails
    const char* cwd;
    char* const* argv;
    char* const* envp;
    const std::vector<const char*>* candidates;
    int max_fd;
};

[[noreturn]] void fail_in_child(const ExecPlan& plan, int error) {
    write_full(plan.status_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void exec_in_child(const ExecPlan& plan) {
    ::setpgid(0, 0);
    // Ended with the thread that started it, even when the program dies without unwinding.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) {
        ::_exit(127);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        ::sigaction(sig, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(plan.out_fd, 1) < 0 ||
        ::dup2(plan.err_fd, 2) < 0) {
        fail_in_child(plan, errno);
    }
    if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) {
        fail_in_child(plan, errno);
    }
    // No other descriptor of ours passes the exec, whoever opened it without close-on-exec.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.max_fd; ++fd) {
            if (fd != plan.status_fd) {
                ::close(fd);
            }
        }
    }
    // execvp's search without its fall-back to a shell.
    int error = ENOENT;
    for (const char* candidate : *plan.candidates) {
        ::execve(candidate, plan.argv, plan.envp);
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
            error = errno;
            break;
        }
        if (errno == EACCES) {
            error = EACCES;
        }
    }
    fail_in_child(plan, error);
}

// Splits what arrives on one pipe into lines.
struct LineBuffer {
    std::string pending;

    void feed(std::string_view data, const ChildProcess::LineHandler& handler) {
        pending.append(data);
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            handler(line);
        }
        pending.erase(0, start);
    }

    void finish(const ChildProcess::LineHandler& handler) {
        if (!pending.empty()) {
            const std::string line = std::move(pending);
            pending.clear();
            handler(line);
        }
    }
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
        throw os_error("pipe");
    }
    out_.reset(out_pipe[0]);
    UniqueFd out_write(out_pipe[1]);
    // The smallest pipe lets the child run only a few lines ahead of its reader, so a reader
    // that stops at a line (a cancel) stops the child soon after it. Best effort.
    ::fcntl(out_write.get(), F_SETPIPE_SZ, 4096);
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        throw os_error("pipe");
    }
    err_.reset(err_pipe[0]);
    UniqueFd err_write(err_pipe[1]);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options.env);
    const std::vector<char*> c_args = c_strings(args);
    const std::vector<char*> c_env = c_strings(env);
    const std::vector<std::string> candidates = program_candidates(argv.at(0));
    std::vector<const char*> c_candidates;
    for (const std::string& candidate : candidates) {
        c_candidates.push_back(candidate.c_str());
    }
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);

    std::array<int, 2> status_pipe{};
    if (::pipe2(status_pipe.data(), O_CLOEXEC) != 0) {
        throw os_error("pipe");
    }
    UniqueFd status_read(status_pipe[0]);
    UniqueFd status_write(status_pipe[1]);
    const ExecPlan plan{::getpid(),
                        out_write.get(),
                        err_write.get(),
                        status_write.get(),
                        options.cwd.empty() ? nullptr : options.cwd.c_str(),
                        c_args.data(),
                        c_env.data(),
                        &c_candidates,
                        static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536))};

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw os_error("fork");
    }
    if (pid == 0) {
        exec_in_child(plan);
    }
    // Its own process group, so that ending the group ends everything it started. Set from
    // both sides, so that the group exists before either goes on.
    ::setpgid(pid, pid);
    status_write.reset();
    int error = 0;
    if (read_full(status_read.get(), &error, sizeof error).bytes == sizeof error) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw os_error(argv[0].c_str(), error);
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::read_lines(const LineHandler& on_stdout, const LineHandler& on_stderr,
                              int stop_fd) {
    LineBuffer out_lines;
    LineBuffer err_lines;
    std::array<char, 65536> buffer{};
    const UniqueFd exit_fd(open_exit_fd(pid_));
    // Once the child has ended, what it wrote is read and no more is waited for: a grandchild
    // that left its group with the inherited pipes must not keep the reader blocked.
    bool child_ended = false;
    // Both pipes are drained together: a child blocked on a full pipe that nobody reads would
    // never exit.
    while (out_.get() >= 0 || err_.get() >= 0) {
        std::array<pollfd, 4> fds{{{out_.get(), POLLIN, 0},
                                   {err_.get(), POLLIN, 0},
                                   {stop_fd, POLLIN, 0},
                                   {child_ended ? -1 : exit_fd.get(), POLLIN, 0}}};
        const int timeout = child_ended         ? 0
                            : exit_fd.get() < 0 ? static_cast<int>(kExitCheckInterval.count())
                                                : -1;
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw os_error("poll");
        }
        if (fds[2].revents != 0) {
            // Stopped from outside: the whole group ends now; wait() reaps the child.
            ::kill(-pid_, SIGKILL);
            return;
        }
        if (ready == 0 && child_ended) {
            break;
        }
        for (size_t i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            UniqueFd& fd = i == 0 ? out_ : err_;
            LineBuffer& lines = i == 0 ? out_lines : err_lines;
            const LineHandler& handler = i == 0 ? on_stdout : on_stderr;
            const IoResult got = read_some(fd.get(), buffer.data(), buffer.size());
            if (got.bytes > 0) {
                lines.feed({buffer.data(), got.bytes}, handler);
            } else {
                fd.reset();
                lines.finish(handler);
            }
        }
        if (!child_ended && (fds[3].revents != 0 || (exit_fd.get() < 0 && has_ended()))) {
            child_ended = true;
            // The child is a zombie until wait(), so its group id cannot be anyone else's.
            ::kill(-pid_, SIGKILL);
        }
    }
    if (out_.get() >= 0) {
        out_.reset();
        out_lines.finish(on_stdout);
    }
    if (err_.get() >= 0) {
        err_.reset();
        err_lines.finish(on_stderr);
    }
}

bool ChildProcess::has_ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

int ChildProcess::wait() {
    // Wait without reaping first: while the child is an unreaped zombie its process group
    // cannot be reused, so ending the group cannot hit anyone else's processes.
    siginfo_t info{};
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            throw os_error("waitid");
        }
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void ChildProcess::kill_and_reap() noexcept {
    if (pid_ < 0) {
        return;
    }
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace orvex
