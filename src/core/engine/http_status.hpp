#pragma once
// How the engine reads an HTTP status: which ones say the link is wrong, which ones say the server
// is busy for now, and how a status is named in an error.
#include <string>

namespace orvex {

// The link itself is refused or gone: asking again will not help.
inline bool is_link_status(int status) {
    return status == 401 || status == 403 || status == 404 || status == 410;
}

// The server is overloaded or failing for now: asking again after a wait may help.
inline bool is_busy_status(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

inline std::string http_status_text(int status) {
    return "HTTP " + std::to_string(status);
}

}  // namespace orvex
