#include "native_host/app_channel.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "core/utils/json_text.hpp"
#include "native_host/ipc_path.hpp"

namespace orvex::host {
namespace {

// A listener that stops accepting or reading must not hold the browser's request forever.
constexpr std::chrono::milliseconds kSendTimeout{1500};
// The program's answer to a ping is one short line; anything longer is not that answer.
constexpr std::size_t kMaxAnswerBytes = 4096;

// The form setsockopt takes a time-out in.
constexpr timeval as_timeval(std::chrono::microseconds duration) {
    return {.tv_sec = static_cast<time_t>(duration.count() / 1'000'000),
            .tv_usec = static_cast<suseconds_t>(duration.count() % 1'000'000)};
}

class SocketFd {
  public:
    SocketFd() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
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

// A connection to the GUI program's socket, or an invalid one when nobody of our own user listens.
SocketFd connect_to_app() {
    const std::string path = ipc_socket_path().string();
    sockaddr_un address{};
    SocketFd socket;
    if (path.empty() || path.size() >= sizeof address.sun_path || socket.get() < 0) {
        return SocketFd(-1);
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const timeval timeout = as_timeval(kSendTimeout);
    // On a Unix socket the send time-out also bounds a connect that waits for a full backlog.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !peer_is_us(socket.get())) {
        return SocketFd(-1);
    }
    return socket;
}

// The first line the program answers, without its line feed; empty when it says nothing.
std::string read_line(int fd) {
    std::string line;
    char buffer[512];
    while (line.size() < kMaxAnswerBytes) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(n));
        if (const auto end = line.find('\n'); end != std::string::npos) {
            return line.substr(0, end);
        }
    }
    return {};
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
    const SocketFd socket = connect_to_app();
    return socket.get() >= 0 && send_all(socket.get(), line);
}

std::optional<std::string> ask_app_version() {
    const SocketFd socket = connect_to_app();
    if (socket.get() < 0) {
        return std::nullopt;
    }
    if (!send_all(socket.get(), dump_json(nlohmann::ordered_json{{"cmd", "ping"}}) + '\n')) {
        return std::string();
    }
    const auto answer = nlohmann::json::parse(read_line(socket.get()), nullptr, false);
    if (answer.is_object() && answer.contains("version") && answer["version"].is_string()) {
        return answer["version"].get<std::string>();
    }
    return std::string();
}

}  // namespace orvex::host
