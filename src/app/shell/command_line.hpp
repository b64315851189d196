#pragma once
// What the program takes from its command line and from instance messages.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::app {

// The first argument that begins with "http" (letter case as written: "HTTP" is no link).
std::optional<std::string> find_link(const std::vector<std::string>& args);

// Whether one argument is exactly "--tray".
bool wants_tray(const std::vector<std::string>& args);

// The headers of an "add" message that a download may carry: Referer, Cookie and User-Agent
// (names compared in lower case, kept as written) with a non-empty value. Null or empty gives
// none; anything else that is not an object of texts throws nlohmann::json::type_error.
std::map<std::string, std::string> kept_headers(const nlohmann::json& headers);

// What an instance message asks of the window.
struct InstanceRequest {
    enum class Kind { show, add, video };
    Kind kind = Kind::show;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string filename;
    friend bool operator==(const InstanceRequest&, const InstanceRequest&) = default;
};

// The request of a message: absent for another "cmd", no "cmd", or an "add" or "video" without
// a link. A message of the wrong shape (not an object, members of the wrong type) throws
// nlohmann::json::type_error.
std::optional<InstanceRequest> read_request(const nlohmann::json& message);

}  // namespace orvex::app
