#pragma once
// Loopback endpoints that misbehave below HTTP: a port nobody listens on, and a listener that
// does not accept (connections complete in the kernel, no byte comes back) but tells when one has
// come, and answers one when the test says so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace orvex::test {

inline int bound_socket(sockaddr_in& addr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return fd;
}

// A loopback port with nobody listening (connections are refused).
inline int closed_port() {
    sockaddr_in addr;
    int fd = bound_socket(addr);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class SilentListener {
  public:
    SilentListener() {
        sockaddr_in addr;
        fd_ = bound_socket(addr);
        ::listen(fd_, 64);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/x") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Whether a connection has come within `limit` (it stays in the kernel's queue, unaccepted).
    bool wait_for_connection(std::chrono::milliseconds limit) const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }
    // Ends the silence for the oldest waiting connection: accepts it, reads its request head and
    // answers `response` (a whole HTTP response), then closes it. False when none came within
    // `limit`.
    bool answer_one(const std::string& response,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        if (!wait_for_connection(limit)) {
            return false;
        }
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return false;
        }
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const bool sent = ::send(client, response.data(), response.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(response.size());
        ::close(client);
        return sent;
    }

  private:
    int fd_;
    int port_;
};

}  // namespace orvex::test
