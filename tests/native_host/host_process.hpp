#pragma once
// orvexdm-host run as the browser runs it: requests written to its standard input, replies read
// from its standard output.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace orvex::test {

// The 4-byte little-endian length and the body.
inline std::string frame(const std::string& body) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((length >> shift) & 0xff);
    }
    return out + body;
}

class HostProcess {
  public:
    explicit HostProcess(const std::filesystem::path& exe) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string program = exe.string();
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        if (spawned != 0) {
            throw std::runtime_error("posix_spawn failed");
        }
    }
    ~HostProcess() {
        close_input();
        close_output();
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }

    void write(const std::string& bytes) {
        if (::write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("short write to the host");
        }
    }
    void close_input() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    // The browser going away on the reading side.
    void close_output() {
        if (output_ >= 0) {
            ::close(output_);
            output_ = -1;
        }
    }

    // Reads until `count` bytes or the end of the output, for at most `limit`.
    std::string read_output(std::size_t count, std::chrono::milliseconds limit) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
                break;
            }
            const ssize_t n = ::read(output_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::string read_all_output(std::chrono::milliseconds limit) {
        return read_output(SIZE_MAX, limit);
    }

    // The wait status once the host has ended, polled for at most `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
};

}  // namespace orvex::test
