#pragma once
// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests, in its own threads: serves
// generated files with Content-Length, single byte ranges (206 + Content-Range, 416 beyond the
// end), ETag, Last-Modified, If-Range and keep-alive, plus faults scripted per path. The faults
// of a path are consumed in order, one per request (a fault with `times` n serves n requests);
// once they are used up the path is served normally again. Every request is logged. A request
// in absolute form (as sent to a forward proxy) is served from the same files, so the server
// also stands in for an HTTP proxy.
//
// Usage:
//   FixtureServer server;
//   server.add_file("/a.bin", 5'000'000, /*seed=*/7);
//   server.add_faults("/a.bin", {Fault::status(503).repeat(2), Fault::drop_after(1000)});
//   ... client GETs server.url("/a.bin") ...
//   EXPECT_EQ(server.requests_for("/a.bin").size(), 3u);
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvex::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Deterministic file content: byte `offset` of every file made with `seed`.
void fill_content(std::uint32_t seed, std::int64_t offset, std::span<char> out);
std::string make_content(std::int64_t size, std::uint32_t seed);
// Lower-case hexadecimal SHA-256 of make_content(size, seed), computed piecewise.
std::string content_sha256(std::int64_t size, std::uint32_t seed);
std::string sha256_hex(std::string_view data);

struct FileOptions {
    FileOptions() {}
    bool ranges = true;                        // false: Range is ignored (always 200)
    std::optional<std::string> etag;           // default: "\"<seed>-<size>\""; "" sends none
    std::optional<std::string> last_modified;  // default: a fixed date; "" sends none
    std::optional<std::string> content_disposition;
    std::optional<std::string> content_type;  // default "application/octet-stream"
    std::int64_t bytes_per_second = 0;        // every response throttled; 0 = unlimited
};

// One scripted misbehaviour for the next request(s) of a path.
struct Fault {
    enum class Type {
        status,          // answer `status` with a short body (503 bursts, 401/403/404/410/416/500)
        drop_after,      // normal head, `bytes` body bytes, then an abortive close (reset)
        cut_short,       // normal head, `bytes` body bytes, then a clean close
        ignore_range,    // 200 with the whole body although a Range was asked
        content_range,   // the asked range's body, but Content-Range is `text`
        star_total,      // 206 whose Content-Range total is "*"
        no_length,       // no Content-Length: the body ends when the connection closes
        slow,            // the body at `bytes` bytes per second
        stall,           // normal head, `bytes` body bytes, then silence until the client leaves
        redirect,        // `status` (302 unless set) to `text` (a path or an absolute URL)
        change_content,  // the file gets seed `bytes` (and a new ETag), then is served normally
        file_status,     // the file's usual answer, but with `status` (a 3xx without Location)
        none,            // the usual answer: lets requests through before the faults that follow
        long_body,       // the asked range's 206, whose body runs on `bytes` past it with
                         // bytes of another file (Content-Length counts them)
    };

    Type type = Type::status;
    int status = 0;
    std::int64_t bytes = 0;
    std::string text;
    int times = 1;
    HeaderList set_headers;  // replace or add response headers (an empty value removes one)

    static Fault status_code(int status) { return make(Type::status, status, 0, {}); }
    static Fault drop_after(std::int64_t n) { return make(Type::drop_after, 0, n, {}); }
    static Fault cut_short(std::int64_t n) { return make(Type::cut_short, 0, n, {}); }
    static Fault ignore_range() { return make(Type::ignore_range, 0, 0, {}); }
    static Fault content_range(std::string text) {
        return make(Type::content_range, 0, 0, std::move(text));
    }
    static Fault star_total() { return make(Type::star_total, 0, 0, {}); }
    static Fault no_length() { return make(Type::no_length, 0, 0, {}); }
    static Fault slow(std::int64_t bytes_per_second) {
        return make(Type::slow, 0, bytes_per_second, {});
    }
    static Fault stall(std::int64_t after_bytes = 0) {
        return make(Type::stall, 0, after_bytes, {});
    }
    static Fault redirect(std::string target, int status = 302) {
        return make(Type::redirect, status, 0, std::move(target));
    }
    static Fault change_content(std::uint32_t new_seed) {
        return make(Type::change_content, 0, new_seed, {});
    }
    static Fault file_status(int status) { return make(Type::file_status, status, 0, {}); }
    static Fault none() { return make(Type::none, 0, 0, {}); }
    static Fault long_body(std::int64_t surplus) { return make(Type::long_body, 0, surplus, {}); }

    Fault repeat(int n) const {
        Fault f = *this;
        f.times = n;
        return f;
    }
    Fault with_header(std::string name, std::string value) const {
        Fault f = *this;
        f.set_headers.emplace_back(std::move(name), std::move(value));
        return f;
    }

  private:
    static Fault make(Type type, int status, std::int64_t bytes, std::string text) {
        Fault f;
        f.type = type;
        f.status = status;
        f.bytes = bytes;
        f.text = std::move(text);
        return f;
    }
};

// A path that answers only a signed-in request: other requests get 401 with a challenge of
// `scheme`. Digest is RFC 7616's MD5 with qop "auth": the server checks the user, the realm, a
// nonce it issued, the request's URI and the response hash.
struct SignInRule {
    enum class Scheme { basic, digest };
    Scheme scheme = Scheme::basic;
    std::string user;
    std::string password;
    std::string realm = "orvex-test";
};

// One request as the server saw it.
struct RequestRecord {
    int connection_id = 0;  // 1, 2, ... in the order connections were accepted
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent, with the query (absolute form through a proxy)
    HeaderList headers;
    std::optional<std::string> range;  // the Range header
    int status = 0;                    // the status answered
    std::int64_t body_bytes_sent = 0;  // grows while the body is being sent
    bool finished = false;             // the whole response was sent
    bool client_left = false;          // the client closed the connection before the end

    std::optional<std::string> header(std::string_view name) const;
};

struct ServerOptions {
    ServerOptions() {}
    // SO_SNDBUF of accepted sockets; 0 keeps the kernel's default (auto-tuned, several MiB).
    int send_buffer = 0;
};

class FixtureServer {
  public:
    explicit FixtureServer(ServerOptions options = ServerOptions());
    ~FixtureServer();  // stops: closes every connection and joins the threads
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path
    std::string url(std::string_view path) const;

    void add_file(std::string path, std::int64_t size, std::uint32_t seed,
                  FileOptions options = FileOptions());
    // A file with the given bytes instead of generated ones (JSON documents, pages).
    void add_text(std::string path, std::string body, std::string content_type,
                  FileOptions options = FileOptions());
    // A permanent redirect route: every request of `path` gets `status` with Location `target`.
    void add_redirect(std::string path, std::string target, int status = 302);
    void add_faults(const std::string& path, std::vector<Fault> faults);
    // Requests of `path` must sign in by `rule` (checked before its faults, which a refused
    // request does not use up).
    void require_sign_in(std::string path, SignInRule rule);
    // New content and a new ETag for the file (If-Range with the old ETag then gets a 200).
    void change_content(const std::string& path, std::uint32_t new_seed);

    std::vector<RequestRecord> requests() const;
    std::vector<RequestRecord> requests_for(std::string_view path) const;
    void clear_log();
    int connections_accepted() const;
    int connections_open() const;
    // Blocks until every accepted connection is closed and its records are complete, or `limit`
    // passes; returns whether that happened. A client that exited has closed its connections, but
    // the server may still be recording what it sent last.
    bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Blocks until `pred(requests())` holds or `limit` passes; returns whether it held.
    template <class Pred>
    bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  private:
    struct File;
    struct Connection;

    void accept_loop();
    void change_content_locked(const std::string& path, std::uint32_t new_seed);
    void serve(std::shared_ptr<Connection> connection);
    // Sleeps in slices until `duration` passes, the server stops, or the client left.
    bool nap(int fd, std::chrono::duration<double> duration) const;

    int listen_fd_ = -1;
    int port_ = 0;
    ServerOptions options_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<File>> files_;
    std::map<std::string, std::pair<std::string, int>> redirects_;
    std::map<std::string, std::vector<Fault>> faults_;
    std::map<std::string, SignInRule> sign_ins_;
    std::vector<std::string> nonces_;  // every Digest nonce issued
    std::vector<RequestRecord> log_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> workers_;
    int next_connection_id_ = 1;
    int open_ = 0;
};

template <class Pred>
bool FixtureServer::wait_until(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(log_); });
}

}  // namespace orvex::test
