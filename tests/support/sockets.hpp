#pragma once
// Loopback endpoints that misbehave below HTTP: a port nobody listens on, and a listener that
// never accepts (connections complete in the kernel, no byte ever comes back) but tells when one
// has come.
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

    std::string url(const std::string& path = "/x") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Whether a connection has come within `limit` (it stays in the kernel's queue, unaccepted).
    bool wait_for_connection(std::chrono::milliseconds limit) const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

  private:
    int fd_;
    int port_;
};

}  // namespace orvex::test
