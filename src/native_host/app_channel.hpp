#pragma once
// Delivery of one request to the running GUI program over its instance channel.
#include <nlohmann/json.hpp>

namespace orvex::host {

// Writes the request as one line (members in the order received, non-ASCII as UTF-8) on a new
// connection to the GUI program's socket. False on any failure: nobody listens, the listener
// is not our own user, or it does not take the line within a second and a half.
bool send_to_app(const nlohmann::ordered_json& request);

}  // namespace orvex::host
