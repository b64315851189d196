#pragma once
// Delivery of one request to the running GUI program over its instance channel.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex::host {

// Writes the request as one line (members in the order received, non-ASCII as UTF-8) on a new
// connection to the GUI program's socket. False on any failure: nobody listens, the listener
// is not our own user, or it does not take the line within a second and a half.
bool send_to_app(const nlohmann::ordered_json& request);

// Asks the running program for its version with the line {"cmd": "ping"}: nothing when nobody of
// our own user listens; an empty text when the program gave no version within a second and a
// half (a program older than the ping keeps the line to itself).
std::optional<std::string> ask_app_version();

}  // namespace orvex::host
