#pragma once
// The engine's asynchronous HTTP client: libcurl's multi interface driven by one asio event loop.
// A client and its responses belong to that loop; use them only from tasks of the loop, and
// destroy them before the loop's io_context.
//
// Profile: redirects followed (at most 20), HTTP/1.1 (one TCP connection per transfer), 15 s to
// connect, `timeout` of inactivity for each wait (response head, each body read) and for
// the wait for a free pooled connection; at most max(2 x connections, 16) connections open and
// `connections` idle ones kept; `proxy` (http://, https://, socks5://, socks5h://) when non-empty;
// default headers "User-Agent" = DEFAULT_UA, "Accept" = "*/*", "Accept-Encoding" = "identity",
// each replaced by a request header of the same name (any letter case). Bodies pass untouched.
// Servers are verified against the CAs of `trust` (below). TLS sessions are shared between the
// client's connections, so that a second connection to a host resumes instead of paying a full
// handshake. With Schemes::https_only, an http address or a redirect to one fails
// ("UnsupportedProtocol") before it is connected to.
//
// Failures are HttpFailure (http_failure.hpp). A task cancelled through asio's cancellation slot
// (terminal) while it awaits `get` or `read_block` stops waiting at once with
// asio::system_error(asio::error::operation_aborted); the transfer is removed when its response
// (or the pending request) is destroyed.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/clock.hpp"
#include "core/engine/http_failure.hpp"
#include "core/engine/http_headers.hpp"
#include "core/engine/sign_in.hpp"

namespace orvex {

// What a body sink wants after taking a piece of the body.
struct SinkVerdict {
    bool want_more = true;  // false: it has all it wants; the rest of the body is dropped
    Seconds pause{};        // above zero: receive nothing for this long (a speed limit)
};

// Takes the body straight from the client's receive buffer, inside the client's own callback on
// the loop's thread: nothing is copied or buffered on the way. It takes the bytes it wants of
// those given (the rest is surplus) and must not touch the response or the client. What it
// throws ends the transfer and comes out of `HttpClient::fetch`.
using BodySink = std::function<SinkVerdict(std::span<const char>)>;

class HttpResponse;

// Judges the head of a final response (status, headers, final URL; no body yet) inside the
// client's callback on the loop's thread, and gives the sink for its body, or throws to refuse
// the response. It must not keep the response.
using HeadCheck = std::function<BodySink(const HttpResponse&)>;

namespace detail {
class Transfer;
class ClientCore;
}  // namespace detail

// A streamed response: status, headers and final URL are known; the body is read block by block.
// Destroying it before the end of the body closes the connection (the rest is never read).
class HttpResponse {
  public:
    explicit HttpResponse(std::unique_ptr<detail::Transfer> transfer);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int status() const;
    // The value of the header `name` (any letter case) of the final response, or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    // The address that answered, after redirects.
    const std::string& final_url() const;

    // The next piece of the body, 1 to 65,536 bytes; empty at the end of the body. The bytes stay
    // valid until the next call or the response's destruction. Fails with HttpFailure
    // (a "ReadTimeout" after `timeout` seconds without a byte, or the transfer's own failure).
    // While nobody reads, at most about 320 KiB is buffered and the transfer is paused in curl;
    // a paused transfer never times out.
    asio::awaitable<std::span<const char>> read_block();

  private:
    friend class HttpClient;
    std::unique_ptr<detail::Transfer> transfer_;
};

// The certificate authorities that verify servers.
struct Trust {
    std::string ca_file;  // a PEM bundle used instead of the system's CAs; empty: the system's
    std::string extra_ca_file;  // PEM certificates trusted besides those; empty: none
};

// Fails with HttpFailure "TLSError", as a client would, when `pem_path` cannot serve as
// Trust::extra_ca_file (unreadable, or no PEM certificate in it).
void check_extra_ca_file(const std::string& pem_path);

// The schemes a client may use, for the first address and every redirect alike.
enum class Schemes { http_and_https, https_only };

class HttpClient {
  public:
    // Fails with HttpFailure "TLSError" when `trust.extra_ca_file` cannot be read.
    HttpClient(asio::any_io_executor executor, std::string proxy, Seconds timeout, int connections,
               Trust trust = {}, Schemes schemes = Schemes::http_and_https);
    ~HttpClient();  // closes the client
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET for `url` with `headers` merged over the default headers and returns once the
    // status line and headers of the final response are in. Header names or values holding CR or
    // LF are refused ("InvalidRequest"). Pass named locals, not braced temporaries (g++ 12).
    // A 401 that `sign_in` lets the client answer is answered; the response is the answer to
    // that, or the 401 itself when the server refuses again or offers no known scheme.
    asio::awaitable<std::unique_ptr<HttpResponse>> get(std::string url, Headers headers,
                                                       SignIn sign_in);
    // Without signing in. (No defaulted SignIn: g++ 12 destroys a coroutine's defaulted class
    // argument twice.)
    asio::awaitable<std::unique_ptr<HttpResponse>> get(std::string url, Headers headers = {}) {
        SignIn none;
        return get(std::move(url), std::move(headers), std::move(none));
    }

    // Sends a GET like `get`, lets `check` judge the head, and streams the body into the sink it
    // gives, from the first byte: nothing of the body waits in a buffer for the caller. Returns
    // when the body ends or the sink wants no more; fails like `get` and `read_block`, or with
    // what the check or the sink threw. The time-out counts from the last byte received, and not
    // while the sink has asked for a pause. Pass a named `check`, not a temporary (g++ 12).
    // `receive_buffer` above 0 makes this transfer's receive buffer, and so the most its sink is
    // given at once, that size (at least 1 KiB, at most the client's own): a sink under a speed
    // limit can only pause what comes after the bytes it was given.
    // `sign_in` answers a 401 as `get` does.
    asio::awaitable<void> fetch(std::string url, Headers headers, HeadCheck check,
                                std::size_t receive_buffer, SignIn sign_in);
    asio::awaitable<void> fetch(std::string url, Headers headers, HeadCheck check,
                                std::size_t receive_buffer = 0) {
        SignIn none;
        return fetch(std::move(url), std::move(headers), std::move(check), receive_buffer,
                     std::move(none));
    }

    // Fails every transfer still running with "ClientClosed" and closes the pooled connections.
    // Later requests fail the same way. Idempotent.
    void close();

    Seconds timeout() const;
    int connections() const;

  private:
    // A slot taken and the request sent; the head is not awaited.
    asio::awaitable<std::unique_ptr<detail::Transfer>> start(std::string url, Headers headers,
                                                             std::size_t receive_buffer,
                                                             SignIn sign_in);

    std::shared_ptr<detail::ClientCore> core_;
};

// How long the engine waits for a byte (or a pooled connection) before it gives up a request.
inline constexpr Seconds kInactivityTimeout{30.0};

// A client with the engine's profile. `proxy` empty means no proxy (environment proxies ignored).
std::unique_ptr<HttpClient> make_client(asio::any_io_executor executor, std::string proxy = {},
                                        Seconds timeout = kInactivityTimeout, int connections = 8,
                                        Trust trust = {},
                                        Schemes schemes = Schemes::http_and_https);

}  // namespace orvex
