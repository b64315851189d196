#pragma once
// Delivery of one request to the running GUI program over its instance channel.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex::host {

// The longest line (without its line feed) that the GUI program's channel takes; it drops a
// longer one. Equal to the GUI program's ipc::kMaxLineBytes (a test of the channel compares
// them): answering {"ok": true} for a line the program drops would lose the download.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;

// The request as one line for the channel (members in the order received, non-ASCII as UTF-8,
// with its line feed); nullopt when it is longer than kMaxLineBytes.
std::optional<std::string> app_line(const nlohmann::ordered_json& request);

// Writes the line on a new connection to the GUI program's socket. False on any failure: nobody
// listens, the listener is not our own user, or it does not take the line within a second and a
// half.
bool send_to_app(const std::string& line);

// Asks the running program for its version with the line {"cmd": "ping"}: nothing when nobody of
// our own user listens; an empty text when the program gave no version within a second and a
// half (a program older than the ping keeps the line to itself).
std::optional<std::string> ask_app_version();

}  // namespace orvex::host
