/*
 * Runs a loopback HTTP server on one background thread that answers a single request per
 * connection and then closes it. Each request's method, target, decoded path and Range header are
 * logged and handed to the optional hook. The body then comes from a registered document or,
 * failing that, from a file under the root, with 404 otherwise. A single byte range gets 206 or
 * 416. The destructor stops the thread through a pipe that the poll loop watches beside the
 * listening socket, and the log, documents and hook share one mutex.
 */
#include "media_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "core/utils/file_names.hpp"

namespace orvex::test {

namespace {

// Maps an extension to a MIME type, so "seg.m4s" gives "video/iso.segment" and any unlisted
// extension falls back to octet-stream.
std::string content_type(const std::filesystem::path& path) {
    static const std::map<std::string, std::string> kTypes{
        {".mp4", "video/mp4"},
        {".m4s", "video/iso.segment"},
        {".webm", "video/webm"},
        {".mpd", "application/dash+xml"},
        {".html", "text/html; charset=utf-8"},
        {".xml", "application/rss+xml"},
    };
    const auto it = kTypes.find(path.extension().string());
    return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Loops because send may take fewer bytes than offered; MSG_NOSIGNAL makes a closed peer an error
// return rather than SIGPIPE.
bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The path of a request target: "/a/b?q" or "http://host:port/a/b?q" give "/a/b".
std::string path_of(const std::string& target) {
    std::string path = target;
    if (const size_t scheme = path.find("://"); scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return percent_decode(path.substr(0, path.find('?')));
}

}  // namespace

MediaServer::MediaServer(std::filesystem::path root) : root_(std::move(root)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port lets the kernel choose one, which getsockname then reads back; a failure at
    // any step throws with errno.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "media server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

MediaServer::~MediaServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string MediaServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void MediaServer::add_document(const std::string& path, std::string body, std::string type) {
    std::lock_guard lock(mutex_);
    documents_[path] = {std::move(body), std::move(type)};
}

void MediaServer::on_request(std::function<void(const Request&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<MediaServer::Request> MediaServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void MediaServer::serve() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        // Stop is checked before accepting, so a pending connection is not served once destruction
        // has begun.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // A client that stalls must not hang the test run.
            timeval limit{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            // Connections are handled one at a time on this thread, so the next client waits in
            // the backlog of 16.
            answer(fd);
            ::close(fd);
        }
    }
}

void MediaServer::answer(int fd) {
    std::string head;
    char buffer[4096];
    // Reads until the blank line or 64 KiB; any request body is ignored, and a client that closes
    // first gets no reply and no log entry.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    Request request;
    std::istringstream(line) >> request.method >> request.target;
    request.path = path_of(request.target);
    // getline leaves the CR, so the blank line reads as "\r"; only Range is kept, trimmed of
    // spaces and CR.
    while (std::getline(lines, line) && line != "\r") {
        const size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == "range") {
            request.range = line.substr(colon + 1);
            request.range.erase(0, request.range.find_first_not_of(' '));
            request.range.erase(request.range.find_last_not_of("\r ") + 1);
        }
    }

    // The hook and body are copied under the lock and used after it, so a hook may call requests()
    // or add_document without deadlocking on the non-recursive mutex.
    std::function<void(const Request&)> hook;
    std::string body;
    std::string type;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        hook = hook_;
        if (const auto it = documents_.find(request.path); it != documents_.end()) {
            std::tie(body, type) = it->second;
            found = true;
        }
    }
    if (hook) {
        hook(request);
    }
    // Registered documents win over files; substr(1) drops the leading slash so the path joins
    // below root_ instead of replacing it.
    if (!found && request.path.find("..") == std::string::npos) {
        const std::filesystem::path file = root_ / request.path.substr(1);
        std::ifstream in(file, std::ios::binary);
        if (std::filesystem::is_regular_file(file) && in) {
            body.assign(std::istreambuf_iterator<char>(in), {});
            type = content_type(file);
            found = true;
        }
    }
    if (!found) {
        const std::string page = "<html><body>File not found</body></html>";
        send_all(fd, "HTTP/1.1 404 File not found\r\nContent-Type: text/html\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
        return;
    }

    size_t first = 0;
    // For an empty body this wraps around, but the part below then stays empty and no range is
    // applied.
    size_t last = body.size() - 1;
    std::string status = "200 OK";
    std::string extra;
    // With 1000 bytes, "bytes=100-" gives 100-999/1000 (900 bytes), and "bytes=100-5000" clamps
    // last to 999 likewise.
    if (request.range.starts_with("bytes=") && !body.empty()) {
        const std::string spec = request.range.substr(6);
        const size_t dash = spec.find('-');
        first = std::stoul(spec.substr(0, dash));
        if (dash + 1 < spec.size()) {
            last = std::min(last, static_cast<size_t>(std::stoul(spec.substr(dash + 1))));
        }
        if (first >= body.size()) {
            send_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                             std::to_string(body.size()) +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        status = "206 Partial Content";
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(body.size()) + "\r\n";
    }
    const std::string_view part =
        body.empty() ? std::string_view() : std::string_view(body).substr(first, last - first + 1);
    const std::string reply_head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                   "\r\nContent-Length: " + std::to_string(part.size()) +
                                   "\r\nAccept-Ranges: bytes\r\n" + extra +
                                   "Connection: close\r\n\r\n";
    // HEAD gets the same head, Content-Length included, but no body.
    if (send_all(fd, reply_head) && request.method != "HEAD") {
        send_all(fd, part);
    }
}

}  // namespace orvex::test
