#include "native_host/app_channel.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "core/utils/json_text.hpp"
#include "native_host/ipc_path.hpp"

namespace orvex::host {
namespace {

// A listener that stops accepting or reading must not hold the browser's request forever.
constexpr std::chrono::milliseconds kSendTimeout{1500};

// The form setsockopt takes a time-out in.
constexpr timeval as_timeval(std::chrono::microseconds duration) {
    return {.tv_sec = static_cast<time_t>(duration.count() / 1'000'000),
            .tv_usec = static_cast<suseconds_t>(duration.count() % 1'000'000)};
}

class SocketFd {
  public:
    SocketFd() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~SocketFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The request carries the user's cookies: hand it only to a listener of our own user.
bool peer_is_us(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> app_line(const nlohmann::ordered_json& request) {
    std::string line = dump_json(request, {.ascii_only = false});
    if (line.size() > kMaxLineBytes) {
        return std::nullopt;
    }
    return line + '\n';
}

bool send_to_app(const std::string& line) {
    const std::string path = ipc_socket_path().string();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    SocketFd socket;
    const timeval send_timeout = as_timeval(kSendTimeout);
    // On a Unix socket the send time-out also bounds a connect that waits for a full backlog.
    if (socket.get() < 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) !=
            0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !peer_is_us(socket.get())) {
        return false;
    }
    return send_all(socket.get(), line);
}

}  // namespace orvex::host
