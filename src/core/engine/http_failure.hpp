#pragma once
// The one failure type of the HTTP client. Transport failures (the connection, the protocol, a
// time-out, the proxy, an unsupported scheme) are worth retrying; the others are not.
#include <stdexcept>
#include <string>

namespace orvex {

enum class HttpFailureKind {
    connect,               // "ConnectError": no connection (refused, unreachable, no such host)
    timeout,               // "Timeout": curl's own time-out (connecting)
    read_timeout,          // "ReadTimeout": no byte for the client's time-out while waiting
    pool_timeout,          // "PoolTimeout": no free pooled connection within the time-out
    read,                  // "ReadError": receiving failed, or the body was cut short
    write,                 // "WriteError": sending failed
    protocol,              // "ProtocolError": the server spoke no valid HTTP
    proxy,                 // "ProxyError": the proxy failed or refused
    tls,                   // "TLSError": the TLS handshake or the certificate check failed
    unsupported_protocol,  // "UnsupportedProtocol": a scheme other than http and https
    too_many_redirects,    // "TooManyRedirects"
    decoding,              // "DecodingError": a body that cannot be decoded (JSON included)
    invalid_request,       // "InvalidRequest": a malformed URL or header (line breaks)
    status,                // "StatusError": a status of 400 or above (one-shot GET only)
    too_large,             // "TooLarge": a body above the caller's limit (one-shot GET only)
    closed,                // "ClientClosed": the client was closed under the request
    other,                 // "HttpError"
};

const char* kind_name(HttpFailureKind kind) noexcept;
bool is_transport(HttpFailureKind kind) noexcept;

class HttpFailure : public std::runtime_error {
  public:
    HttpFailure(HttpFailureKind kind, const std::string& message, int status = 0)
        : std::runtime_error(message), kind_(kind), status_(status) {}

    HttpFailureKind kind() const noexcept { return kind_; }
    const char* kind_name() const noexcept { return orvex::kind_name(kind_); }
    bool is_transport() const noexcept { return orvex::is_transport(kind_); }
    // The message, or the kind's name when the message is empty.
    std::string text() const { return *what() ? std::string(what()) : std::string(kind_name()); }
    // The HTTP status of a `status` failure; 0 for the other kinds.
    int status() const noexcept { return status_; }

  private:
    HttpFailureKind kind_;
    int status_;
};

}  // namespace orvex
