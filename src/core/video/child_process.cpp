#include "video/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace orvex {

namespace {

std::system_error os_error(const char* what, int error = errno) {
    return std::system_error(error, std::generic_category(), what);
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnAttr {
    posix_spawnattr_t attr;
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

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

void ChildProcess::Fd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
        throw os_error("pipe");
    }
    out_.reset(out_pipe[0]);
    Fd out_write(out_pipe[1]);
    // The smallest pipe lets the child run only a few lines ahead of its reader, so a reader
    // that stops at a line (a cancel) stops the child soon after it. Best effort.
    ::fcntl(out_write.get(), F_SETPIPE_SZ, 4096);
    if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        throw os_error("pipe");
    }
    err_.reset(err_pipe[0]);
    Fd err_write(err_pipe[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions.actions, err_write.get(), 2);
    // Descriptors that other threads opened without close-on-exec stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    if (!options.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions.actions, options.cwd.c_str());
    }

    // Its own process group, so that ending the group ends everything it started; default
    // signal handling and no blocked signals, whatever the calling thread has set up.
    SpawnAttr attr;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr.attr, 0);
    posix_spawnattr_setsigmask(&attr.attr, &none);
    posix_spawnattr_setsigdefault(&attr.attr, &all);
    posix_spawnattr_setflags(
        &attr.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char*> c_args = c_strings(args);
    std::vector<char*> c_env = c_strings(env);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, c_args[0], &actions.actions, &attr.attr, c_args.data(), c_env.data());
    if (error != 0) {
        throw os_error(argv[0].c_str(), error);
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    kill_and_reap();
}

void ChildProcess::read_lines(const LineHandler& on_stdout, const LineHandler& on_stderr) {
    LineBuffer out_lines;
    LineBuffer err_lines;
    std::array<char, 65536> buffer{};
    // Both pipes are drained together: a child blocked on a full pipe that nobody reads would
    // never exit.
    while (out_.get() >= 0 || err_.get() >= 0) {
        std::array<pollfd, 2> fds{{{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw os_error("poll");
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            Fd& fd = i == 0 ? out_ : err_;
            LineBuffer& lines = i == 0 ? out_lines : err_lines;
            const LineHandler& handler = i == 0 ? on_stdout : on_stderr;
            const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n > 0) {
                lines.feed({buffer.data(), static_cast<size_t>(n)}, handler);
            } else if (n == 0 || errno != EINTR) {
                fd.reset();
                lines.finish(handler);
            }
        }
    }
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
