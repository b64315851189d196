#pragma once
// The one-shot blocking GET used outside any event loop (update feed, thumbnails, checksum files):
// a 15 s limit on the whole request, redirects followed (http and https only), none of the
// engine's default headers, and a limit on the body, which is kept in memory.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/engine/http_failure.hpp"
#include "core/engine/http_headers.hpp"

namespace orvex {

struct OnceResponse {
    int status = 0;
    std::string body;
    // The body parsed as JSON; HttpFailure "DecodingError" when it is not JSON.
    nlohmann::json json() const;
};

// Enough for an update feed or a video thumbnail.
inline constexpr std::size_t kOnceMaxBody = 8 * 1024 * 1024;

struct OnceOptions {
    std::string ca_file;      // CA bundle (PEM) to verify servers with; empty: the system's
    bool https_only = false;  // refuse any address or redirect that is not https
    std::size_t max_body = kOnceMaxBody;  // bytes; a longer body fails with "TooLarge"
    // Request headers (a download's cookies); curl keeps Cookie and Authorization from a
    // redirect to another host.
    Headers headers;
    // What a download would go through (the proxy setting, "" for none), so that the files that
    // belong to a download do not leave by another road; unset: curl's default, the
    // environment's proxies.
    std::optional<std::string> proxy;
};

// Fails with HttpFailure: "StatusError" (status() set) for a status of 400 or above, "TooLarge"
// for a body longer than `max_body` (announced or received), "UnsupportedProtocol" for a link
// or redirect to another scheme, the transport kinds for connection failures,
// "TooManyRedirects", ...
OnceResponse get_once(const std::string& url, const OnceOptions& options = {});

}  // namespace orvex
