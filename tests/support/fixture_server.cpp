// Thread-per-connection HTTP/1.1 server with blocking sockets: simple enough to trust in tests.
#include "fixture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace orvex::test {

namespace {

std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<std::string> lookup(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (iequal(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

void set(HeaderList& headers, const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](const auto& h) { return iequal(h.first, name); });
    if (!value.empty()) {
        headers.emplace_back(name, value);
    }
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 410:
            return "Gone";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::optional<std::int64_t> to_int(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) {
        return std::nullopt;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;  // inclusive
    bool satisfiable = true;
};

// A single "bytes=a-b", "bytes=a-" or "bytes=-n"; nullopt for anything else (served as 200).
std::optional<ByteRange> parse_range(std::string_view value, std::int64_t size) {
    value = trim(value);
    if (value.substr(0, 6) != "bytes=") {
        return std::nullopt;
    }
    value.remove_prefix(6);
    if (value.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    auto dash = value.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    auto a = trim(value.substr(0, dash));
    auto b = trim(value.substr(dash + 1));
    ByteRange r;
    if (a.empty()) {
        auto n = to_int(b);
        if (!n || *n <= 0) {
            return std::nullopt;
        }
        if (size == 0) {
            return ByteRange{0, 0, false};
        }
        r.first = std::max<std::int64_t>(0, size - *n);
        r.last = size - 1;
        return r;
    }
    auto first = to_int(a);
    if (!first) {
        return std::nullopt;
    }
    std::int64_t last = size - 1;
    if (!b.empty()) {
        auto l = to_int(b);
        if (!l || *l < *first) {
            return std::nullopt;
        }
        last = std::min(*l, size - 1);
    }
    if (*first >= size) {
        return ByteRange{0, 0, false};
    }
    return ByteRange{*first, last, true};
}

bool send_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

void fill_content(std::uint32_t seed, std::int64_t offset, std::span<char> out) {
    const std::uint64_t key = mix(seed);
    std::size_t i = 0;
    auto pos = static_cast<std::uint64_t>(offset);
    // Byte k of word w is bits 8k..8k+7 of mix(w ^ key): little-endian memory order, so whole
    // words are copied at once.
    for (; i < out.size() && (pos + i) % 8 != 0; ++i) {
        out[i] = static_cast<char>((mix(((pos + i) / 8) ^ key) >> (8 * ((pos + i) % 8))) & 0xff);
    }
    for (; i + 8 <= out.size(); i += 8) {
        std::uint64_t word = mix(((pos + i) / 8) ^ key);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        std::memcpy(out.data() + i, &word, 8);
    }
    for (; i < out.size(); ++i) {
        out[i] = static_cast<char>((mix(((pos + i) / 8) ^ key) >> (8 * ((pos + i) % 8))) & 0xff);
    }
}

std::string make_content(std::int64_t size, std::uint32_t seed) {
    std::string s(static_cast<std::size_t>(size), '\0');
    fill_content(seed, 0, s);
    return s;
}

namespace {
std::string hex_digest(EVP_MD_CTX* ctx) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}
}  // namespace

namespace {

std::string md5_hex(std::string_view data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    return hex_digest(ctx);
}

std::string base64(std::string_view data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The parameters of a Digest Authorization header: name=token or name="quoted", by commas.
std::map<std::string, std::string> digest_params(std::string_view value) {
    std::map<std::string, std::string> params;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',')) {
            ++i;
        }
        const std::size_t eq = value.find('=', i);
        if (eq == std::string_view::npos) {
            break;
        }
        std::string name(trim(value.substr(i, eq - i)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        i = eq + 1;
        std::string text;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                text += value[i];
            }
            ++i;
        } else {
            const std::size_t end = std::min(value.find(',', i), value.size());
            text = std::string(trim(value.substr(i, end - i)));
            i = end;
        }
        params[name] = text;
    }
    return params;
}

}  // namespace

std::string content_sha256(std::int64_t size, std::uint32_t seed) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    for (std::int64_t off = 0; off < size;) {
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - off, buf.size()));
        fill_content(seed, off, std::span<char>(buf.data(), n));
        EVP_DigestUpdate(ctx, buf.data(), n);
        off += static_cast<std::int64_t>(n);
    }
    return hex_digest(ctx);
}

std::string sha256_hex(std::string_view data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    return hex_digest(ctx);
}

std::optional<std::string> RequestRecord::header(std::string_view name) const {
    return lookup(headers, name);
}

struct FixtureServer::File {
    std::int64_t size = 0;
    std::uint32_t seed = 0;
    std::shared_ptr<const std::string> text;  // served instead of generated content
    FileOptions options;
    std::string etag;
    std::string last_modified;
};

struct FixtureServer::Connection {
    int fd = -1;
    int id = 0;
};

FixtureServer::FixtureServer(ServerOptions options) : options_(options) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        throw std::runtime_error("socket failed");
    }
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 128) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FixtureServer::~FixtureServer() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) {
            ::shutdown(c->fd, SHUT_RDWR);
        }
        workers.swap(workers_);
    }
    for (auto& t : workers) {
        t.join();
    }
}

std::string FixtureServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FixtureServer::add_file(std::string path, std::int64_t size, std::uint32_t seed,
                             FileOptions options) {
    auto f = std::make_shared<File>();
    f->size = size;
    f->seed = seed;
    f->etag =
        options.etag.value_or("\"" + std::to_string(seed) + "-" + std::to_string(size) + "\"");
    f->last_modified = options.last_modified.value_or("Wed, 21 Oct 2015 07:28:00 GMT");
    f->options = std::move(options);
    std::lock_guard lock(mutex_);
    files_[std::move(path)] = std::move(f);
}

void FixtureServer::add_text(std::string path, std::string body, std::string content_type,
                             FileOptions options) {
    const auto size = static_cast<std::int64_t>(body.size());
    options.content_type = std::move(content_type);
    add_file(path, size, 0, std::move(options));
    std::lock_guard lock(mutex_);
    files_[path]->text = std::make_shared<const std::string>(std::move(body));
}

void FixtureServer::add_redirect(std::string path, std::string target, int status) {
    std::lock_guard lock(mutex_);
    redirects_[std::move(path)] = {std::move(target), status};
}

void FixtureServer::add_faults(const std::string& path, std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    auto& list = faults_[path];
    list.insert(list.end(), faults.begin(), faults.end());
}

void FixtureServer::require_sign_in(std::string path, SignInRule rule) {
    std::lock_guard lock(mutex_);
    sign_ins_[std::move(path)] = std::move(rule);
}

void FixtureServer::change_content(const std::string& path, std::uint32_t new_seed) {
    std::lock_guard lock(mutex_);
    change_content_locked(path, new_seed);
}

void FixtureServer::change_content_locked(const std::string& path, std::uint32_t new_seed) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        return;
    }
    auto f = std::make_shared<File>(*it->second);
    f->seed = new_seed;
    if (!f->etag.empty()) {
        f->etag = "\"" + std::to_string(new_seed) + "-" + std::to_string(f->size) + "\"";
    }
    if (!f->last_modified.empty()) {
        f->last_modified = "Thu, 22 Oct 2015 07:28:00 GMT";
    }
    it->second = std::move(f);
}

std::vector<RequestRecord> FixtureServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RequestRecord> FixtureServer::requests_for(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RequestRecord> out;
    for (const auto& r : log_) {
        if (r.path == path) {
            out.push_back(r);
        }
    }
    return out;
}

void FixtureServer::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

int FixtureServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return next_connection_id_ - 1;
}

int FixtureServer::connections_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool FixtureServer::wait_until_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_ == 0; });
}

void FixtureServer::accept_loop() {
    while (!stopping_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (options_.send_buffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options_.send_buffer,
                         sizeof options_.send_buffer);
        }
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        c->id = next_connection_id_++;
        ++open_;
        connections_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
    }
}

bool FixtureServer::nap(int fd, std::chrono::duration<double> duration) const {
    auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left, 20)));
        if (r > 0) {
            char c;
            // The client sends nothing while it waits for a body: readable means it left.
            if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
                return false;
            }
        }
    }
    return false;
}

namespace {

struct Request {
    std::string method;
    std::string target;
    std::string path;
    HeaderList headers;
};

// Reads one request head from `fd`, keeping surplus bytes in `pending`.
std::optional<Request> read_request(int fd, std::string& pending) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        if (pending.size() > 65536) {
            return std::nullopt;
        }
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    Request req;
    std::size_t line_end = head.find("\r\n");
    std::string_view line = std::string_view(head).substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) {
        return std::nullopt;
    }
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    // The absolute form ("GET http://host/path") is what a client sends to a forward proxy: the
    // server then answers as that proxy, for any host, from its own files.
    std::string_view origin_form = req.target;
    if (origin_form.substr(0, 7) == "http://") {
        auto slash = origin_form.find('/', 7);
        origin_form = slash == std::string_view::npos ? "/" : origin_form.substr(slash);
    }
    req.path = std::string(origin_form.substr(0, origin_form.find('?')));
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) {
            e = head.size();
        }
        std::string_view h = std::string_view(head).substr(pos, e - pos);
        auto colon = h.find(':');
        if (colon != std::string_view::npos) {
            req.headers.emplace_back(std::string(trim(h.substr(0, colon))),
                                     std::string(trim(h.substr(colon + 1))));
        }
        pos = e + 2;
    }
    return req;
}

bool signed_in(const SignInRule& rule, const Request& req, const std::vector<std::string>& nonces) {
    const std::optional<std::string> authorization = lookup(req.headers, "Authorization");
    if (!authorization) {
        return false;
    }
    const std::string_view value = *authorization;
    if (rule.scheme == SignInRule::Scheme::basic) {
        return value == "Basic " + base64(rule.user + ":" + rule.password);
    }
    if (value.substr(0, 7) != "Digest ") {
        return false;
    }
    auto params = digest_params(value.substr(7));
    const std::string algorithm = params.count("algorithm") ? params["algorithm"] : "MD5";
    if (params["username"] != rule.user || params["realm"] != rule.realm ||
        params["uri"] != req.target || params["qop"] != "auth" || !iequal(algorithm, "MD5") ||
        params["nc"].empty() || params["cnonce"].empty() ||
        std::find(nonces.begin(), nonces.end(), params["nonce"]) == nonces.end()) {
        return false;
    }
    const std::string ha1 = md5_hex(rule.user + ":" + rule.realm + ":" + rule.password);
    const std::string ha2 = md5_hex(req.method + ":" + req.target);
    return params["response"] == md5_hex(ha1 + ":" + params["nonce"] + ":" + params["nc"] + ":" +
                                         params["cnonce"] + ":auth:" + ha2);
}

}  // namespace

void FixtureServer::serve(std::shared_ptr<Connection> connection) {
    const int fd = connection->fd;
    std::string pending;
    bool keep_open = true;
    bool abortive = false;
    while (keep_open && !stopping_) {
        auto req = read_request(fd, pending);
        if (!req) {
            break;
        }

        std::optional<Fault> fault;
        std::shared_ptr<File> file;
        std::optional<std::pair<std::string, int>> redirect;
        std::size_t index;
        std::optional<std::string> challenge;  // WWW-Authenticate of a refused sign-in
        {
            std::lock_guard lock(mutex_);
            if (auto it = sign_ins_.find(req->path);
                it != sign_ins_.end() && !signed_in(it->second, *req, nonces_)) {
                const SignInRule& rule = it->second;
                if (rule.scheme == SignInRule::Scheme::basic) {
                    challenge = "Basic realm=\"" + rule.realm + "\"";
                } else {
                    nonces_.push_back(md5_hex(std::to_string(nonces_.size()) + rule.realm));
                    challenge = "Digest realm=\"" + rule.realm + "\", qop=\"auth\", nonce=\"" +
                                nonces_.back() + "\", algorithm=MD5";
                }
            }
            auto fit = challenge ? faults_.end() : faults_.find(req->path);
            if (fit != faults_.end() && !fit->second.empty()) {
                Fault& f = fit->second.front();
                fault = f;
                if (--f.times <= 0) {
                    fit->second.erase(fit->second.begin());
                }
            }
            if (fault && fault->type == Fault::Type::change_content) {
                change_content_locked(req->path, static_cast<std::uint32_t>(fault->bytes));
                fault.reset();
            }
            if (auto it = files_.find(req->path); it != files_.end()) {
                file = it->second;
            }
            if (auto it = redirects_.find(req->path); it != redirects_.end()) {
                redirect = it->second;
            }
            RequestRecord rec;
            rec.connection_id = connection->id;
            rec.method = req->method;
            rec.path = req->path;
            rec.target = req->target;
            rec.headers = req->headers;
            rec.range = lookup(req->headers, "Range");
            log_.push_back(std::move(rec));
            index = log_.size() - 1;
        }
        auto update = [&](auto&& fn) {
            std::lock_guard lock(mutex_);
            if (index < log_.size()) {
                fn(log_[index]);
            }
            changed_.notify_all();
        };

        if (auto c = lookup(req->headers, "Connection"); c && iequal(*c, "close")) {
            keep_open = false;
        }

        int status = 200;
        HeaderList headers;
        std::int64_t first = 0, length = 0;  // body slice of the file
        std::string small_body;              // body of non-file answers
        std::int64_t surplus = 0;            // bytes of other content after the slice
        bool send_length = true;

        if (fault && fault->type == Fault::Type::redirect) {
            redirect = {fault->text, fault->status};
        }
        if (challenge) {
            status = 401;
            small_body = std::string(reason(status)) + "\n";
            headers.emplace_back("WWW-Authenticate", *challenge);
        } else if (redirect) {
            status = redirect->second ? redirect->second : 302;
            std::string target = redirect->first;
            if (!target.empty() && target[0] == '/') {
                target = url(target);
            }
            headers.emplace_back("Location", target);
        } else if (fault && fault->type == Fault::Type::status) {
            status = fault->status;
            small_body = std::string(reason(status)) + "\n";
        } else if (!file) {
            status = 404;
            small_body = "Not Found\n";
        } else {
            bool use_range =
                file->options.ranges && !(fault && fault->type == Fault::Type::ignore_range);
            std::optional<ByteRange> range;
            if (use_range) {
                if (auto r = lookup(req->headers, "Range")) {
                    range = parse_range(*r, file->size);
                }
                if (auto ir = lookup(req->headers, "If-Range");
                    range && ir && *ir != file->etag && *ir != file->last_modified) {
                    range.reset();
                }
            }
            headers.emplace_back("Content-Type",
                                 file->options.content_type.value_or("application/octet-stream"));
            if (file->options.ranges) {
                headers.emplace_back("Accept-Ranges", "bytes");
            }
            if (!file->etag.empty()) {
                headers.emplace_back("ETag", file->etag);
            }
            if (!file->last_modified.empty()) {
                headers.emplace_back("Last-Modified", file->last_modified);
            }
            if (file->options.content_disposition) {
                headers.emplace_back("Content-Disposition", *file->options.content_disposition);
            }
            const std::string total = std::to_string(file->size);
            if (range && !range->satisfiable) {
                status = 416;
                headers.emplace_back("Content-Range", "bytes */" + total);
            } else if (range) {
                status = 206;
                first = range->first;
                length = range->last - range->first + 1;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) +
                                                          "-" + std::to_string(range->last) + "/" +
                                                          total);
            } else {
                length = file->size;
            }
            if (fault && status == 206 && fault->type == Fault::Type::content_range) {
                set(headers, "Content-Range", fault->text);
            }
            if (fault && fault->type == Fault::Type::file_status) {
                status = fault->status;
            }
            if (fault && status == 206 && fault->type == Fault::Type::long_body) {
                surplus = fault->bytes;
            }
            if (fault && status == 206 && fault->type == Fault::Type::star_total) {
                set(headers, "Content-Range",
                    "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                        "/*");
            }
        }
        if (fault && fault->type == Fault::Type::no_length) {
            send_length = false;
            keep_open = false;
        }
        const std::int64_t body_length =
            small_body.empty() ? length + surplus : static_cast<std::int64_t>(small_body.size());
        if (send_length) {
            headers.emplace_back("Content-Length", std::to_string(body_length));
        }
        if (fault) {
            switch (fault->type) {
                case Fault::Type::drop_after:
                case Fault::Type::cut_short:
                case Fault::Type::stall:
                    keep_open = false;
                    break;
                default:
                    break;
            }
            for (const auto& [n, v] : fault->set_headers) {
                set(headers, n, v);
            }
        }
        if (!keep_open) {
            headers.emplace_back("Connection", "close");
        }

        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        for (const auto& [n, v] : headers) {
            head += n + ": " + v + "\r\n";
        }
        head += "\r\n";
        update([&](RequestRecord& r) { r.status = status; });
        if (!send_all(fd, head.data(), head.size())) {
            update([](RequestRecord& r) { r.client_left = true; });
            break;
        }

        bool left = false;
        std::int64_t limit = body_length;
        if (fault && (fault->type == Fault::Type::drop_after ||
                      fault->type == Fault::Type::cut_short || fault->type == Fault::Type::stall)) {
            limit = std::min(limit, fault->bytes);
        }
        if (req->method == "HEAD") {
            limit = 0;
        }
        std::int64_t rate = file ? file->options.bytes_per_second : 0;
        if (fault && fault->type == Fault::Type::slow) {
            rate = fault->bytes;
        }

        if (!small_body.empty()) {
            auto n = static_cast<std::size_t>(limit);
            left = !send_all(fd, small_body.data(), n);
            update([&](RequestRecord& r) { r.body_bytes_sent = left ? 0 : limit; });
        } else {
            std::vector<char> buf(65536);
            std::int64_t sent = 0;
            const std::size_t slice =
                rate > 0 ? static_cast<std::size_t>(std::clamp<std::int64_t>(rate / 20, 1, 65536))
                         : buf.size();
            auto started = std::chrono::steady_clock::now();
            while (sent < limit && !stopping_) {
                auto n = static_cast<std::size_t>(std::min<std::int64_t>(limit - sent, slice));
                // The slice of the file, then the surplus: the same offsets of a file of
                // another seed.
                const auto own = static_cast<std::size_t>(
                    std::clamp<std::int64_t>(length - sent, 0, static_cast<std::int64_t>(n)));
                if (file->text) {
                    std::memcpy(buf.data(), file->text->data() + first + sent, own);
                } else {
                    fill_content(file->seed, first + sent, std::span<char>(buf.data(), own));
                }
                if (own < n) {
                    fill_content(file->seed + 1, first + sent + static_cast<std::int64_t>(own),
                                 std::span<char>(buf.data() + own, n - own));
                }
                if (!send_all(fd, buf.data(), n)) {
                    left = true;
                    break;
                }
                sent += static_cast<std::int64_t>(n);
                update([&](RequestRecord& r) { r.body_bytes_sent = sent; });
                if (rate > 0) {
                    double due = static_cast<double>(sent) / static_cast<double>(rate);
                    double elapsed =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                            .count();
                    if (due > elapsed && !nap(fd, std::chrono::duration<double>(due - elapsed))) {
                        left = true;
                        break;
                    }
                }
            }
        }
        if (left) {
            update([](RequestRecord& r) { r.client_left = true; });
            break;
        }
        if (fault && fault->type == Fault::Type::stall) {
            if (!nap(fd, std::chrono::hours(24 * 365))) {
                update([](RequestRecord& r) { r.client_left = true; });
            }
            break;
        }
        if (fault && fault->type == Fault::Type::drop_after) {
            linger l{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            abortive = true;
            break;
        }
        if (limit == body_length) {
            update([](RequestRecord& r) { r.finished = true; });
        }
    }
    // A clean close tells a client that reads to the end of the connection that the body ended.
    if (!abortive) {
        ::shutdown(fd, SHUT_WR);
    }
    std::lock_guard lock(mutex_);
    ::close(fd);
    std::erase_if(connections_, [&](const auto& c) { return c.get() == connection.get(); });
    --open_;
    changed_.notify_all();
}

}  // namespace orvex::test
