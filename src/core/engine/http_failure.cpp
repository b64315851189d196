/*
 * Names each HttpFailureKind for messages and splits the kinds into transport failures, worth
 * retrying, and the rest. Both are stateless noexcept switches, so HttpFailure's own accessors can
 * call them freely.
 */
#include "core/engine/http_failure.hpp"

namespace orvex {

// Every enumerator has a case; the return after the switch runs only for a value outside the enum,
// such as one cast from an integer, and names it "HttpError" like `other`.
const char* kind_name(HttpFailureKind kind) noexcept {
    switch (kind) {
        case HttpFailureKind::connect:
            return "ConnectError";
        case HttpFailureKind::timeout:
            return "Timeout";
        case HttpFailureKind::read_timeout:
            return "ReadTimeout";
        case HttpFailureKind::pool_timeout:
            return "PoolTimeout";
        case HttpFailureKind::read:
            return "ReadError";
        case HttpFailureKind::write:
            return "WriteError";
        case HttpFailureKind::protocol:
            return "ProtocolError";
        case HttpFailureKind::proxy:
            return "ProxyError";
        case HttpFailureKind::tls:
            return "TLSError";
        case HttpFailureKind::unsupported_protocol:
            return "UnsupportedProtocol";
        case HttpFailureKind::too_many_redirects:
            return "TooManyRedirects";
        case HttpFailureKind::decoding:
            return "DecodingError";
        case HttpFailureKind::invalid_request:
            return "InvalidRequest";
        case HttpFailureKind::status:
            return "StatusError";
        case HttpFailureKind::too_large:
            return "TooLarge";
        case HttpFailureKind::closed:
            return "ClientClosed";
        case HttpFailureKind::other:
            return "HttpError";
    }
    return "HttpError";
}

// Redirect loops, decoding, invalid requests, status and size failures, a closed client and
// `other` fall to default and return false, so job.cpp's retriable_text leaves them for the caller
// to rethrow instead of backing off.
bool is_transport(HttpFailureKind kind) noexcept {
    switch (kind) {
        case HttpFailureKind::connect:
        case HttpFailureKind::timeout:
        case HttpFailureKind::read_timeout:
        case HttpFailureKind::pool_timeout:
        case HttpFailureKind::read:
        case HttpFailureKind::write:
        case HttpFailureKind::protocol:
        case HttpFailureKind::proxy:
        case HttpFailureKind::tls:
        case HttpFailureKind::unsupported_protocol:
            return true;
        default:
            return false;
    }
}

}  // namespace orvex
