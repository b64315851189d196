#pragma once
// Chromium's native messaging framing: a 4-byte little-endian length, then that many bytes of
// UTF-8 JSON, in both directions.
#include <cstddef>
#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "native_host/host_error.hpp"

namespace orvex::host {

// No request of the extension comes near it; deeper nesting would only make the host's
// recursive serialiser overflow its stack.
inline constexpr int kMaxNestingDepth = 64;

// A request the host does not forward: it answers {"ok": false} and reads the next one.
enum class Refusal {
    too_long,  // longer than the GUI program's channel takes
    too_deep,  // arrays or objects nested deeper than kMaxNestingDepth
};

const char* refusal_text(Refusal refusal);

struct EndOfInput {};

using ReadResult = std::variant<nlohmann::ordered_json, Refusal, EndOfInput, HostError>;

// The next request from `fd`; EndOfInput when the input ends before a whole length. A body
// longer than `max_body_bytes` is read past without being kept, and refused as too long.
ReadResult read_message(int fd, std::size_t max_body_bytes);

// Writes one framed message to `fd` at once (no buffering).
std::variant<std::monostate, HostError> write_message(int fd, const nlohmann::ordered_json& value);

}  // namespace orvex::host
