#pragma once
// The one-shot blocking GET used outside any event loop (update feed, thumbnails): a 15 s limit
// on the whole request, redirects followed, none of the engine's default headers or proxy.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/http_failure.hpp"

namespace orvex {

struct OnceResponse {
    int status = 0;
    std::string body;
    // The body parsed as JSON; HttpFailure "DecodingError" when it is not JSON.
    nlohmann::json json() const;
};

// Fails with HttpFailure: "StatusError" (status() set) for a status of 400 or above, the
// transport kinds for connection failures, "TooManyRedirects", ...
OnceResponse get_once(const std::string& url);

}  // namespace orvex
