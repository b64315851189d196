#pragma once
// Chromium's native messaging framing: a 4-byte little-endian length, then that many bytes of
// UTF-8 JSON, in both directions.
#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "native_host/host_error.hpp"

namespace orvex::host {

// No message of this bridge comes near it; a larger length is refused before anything is read
// or allocated for its body.
inline constexpr std::uint32_t kMaxMessageBytes = 64u * 1024 * 1024;

struct EndOfInput {};

using ReadResult = std::variant<nlohmann::ordered_json, EndOfInput, HostError>;

// The next request from `fd`; EndOfInput when the input ends before a whole length.
ReadResult read_message(int fd);

// Writes one framed message to `fd` at once (no buffering).
std::variant<std::monostate, HostError> write_message(int fd, const nlohmann::ordered_json& value);

}  // namespace orvex::host
