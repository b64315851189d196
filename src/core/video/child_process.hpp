#pragma once
// A program run as a child process from an argument vector (never through a shell), in a
// process group of its own, with standard input on /dev/null, its standard output and error on
// pipes, and no other descriptor of ours. Whatever happens, before the object is gone the child
// has ended and been reaped, and whatever it started in its group has been ended; should the
// program die without unwinding, the child is killed with the thread that started it.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/posix_io.hpp"

namespace orvex {

class ChildProcess {
  public:
    using LineHandler = std::function<void(std::string_view line)>;

    struct Options {
        std::string cwd;                         // empty: the caller's folder
        std::map<std::string, std::string> env;  // laid over the caller's environment
    };

    // Starts `argv[0]`, looked up on the PATH when it has no slash. Throws std::system_error
    // when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }

    // Blocks until the child has closed both pipes or has ended, handing every line (without
    // its line end) to the handler of its stream as it arrives; a last line without a line end
    // is handed over too. When the child ends, whatever is left in its group is killed and what
    // the pipes hold is read; a process that escaped the group keeps nobody waiting. When
    // `stop_fd` (if not -1) becomes readable, the child and its group are killed at once and
    // the read ends. An exception from a handler ends the read and passes through; the
    // destructor then ends the child.
    void read_lines(const LineHandler& on_stdout, const LineHandler& on_stderr, int stop_fd = -1);

    // After read_lines: waits for the child to exit, ends whatever it left running in its
    // group, and reaps it.
    // Returns the exit status, or 128 plus the signal number when a signal ended it.
    int wait();

  private:
    void kill_and_reap() noexcept;
    // True once the child has exited (it stays unreaped).
    bool has_ended() const;

    UniqueFd out_;
    UniqueFd err_;
    pid_t pid_ = -1;
};

}  // namespace orvex
