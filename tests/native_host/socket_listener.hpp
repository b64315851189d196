#pragma once
// Stands in for the GUI program's instance channel: listens on a Unix socket and keeps what each
// connection sent, in the order the connections came. Given an answer, it writes that back once
// the first whole line of a connection has arrived, as the program answers a ping.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvex::test {

class SocketListener {
  public:
    explicit SocketListener(std::filesystem::path path, std::string answer = {})
        : path_(std::move(path)), answer_(std::move(answer)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot listen on " + path_.string());
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // What the connections sent once `count` of them have closed, or after `limit`.
    std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, limit, [&] { return received_.size() >= count; });
        return received_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20) != 1) {
                continue;
            }
            const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            std::string text;
            bool answered = answer_.empty();
            char buffer[4096];
            for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) {
                text.append(buffer, static_cast<std::size_t>(n));
                if (!answered && text.find('\n') != std::string::npos) {
                    answered = ::send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(answer_.size());
                }
            }
            ::close(connection);
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(text));
            arrived_.notify_all();
        }
    }

    std::filesystem::path path_;
    std::string answer_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace orvex::test
