#include "native_host/framing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "core/utils/json_text.hpp"

namespace orvex::host {
namespace {

enum class Fill { full, ended, failed };

// Reads exactly `size` bytes unless the input ends or fails first; `got` counts what arrived.
Fill read_full(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n == 0) {
            return Fill::ended;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fill::failed;
        }
        got += static_cast<std::size_t>(n);
    }
    return Fill::full;
}

bool write_full(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What a body that did not come whole means: cut short, or unreadable.
std::optional<HostError> body_failure(Fill fill) {
    switch (fill) {
        case Fill::ended:
            return HostError::short_body;
        case Fill::failed:
            return HostError::input_failed;
        case Fill::full:
            break;
    }
    return std::nullopt;
}

// Reads past a body that is not kept, in pieces, so that the next request is found.
ReadResult skip_body(int fd, std::uint32_t length) {
    char piece[64 * 1024];
    std::uint64_t left = length;
    while (left > 0) {
        std::size_t got = 0;
        const Fill fill = read_full(
            fd, piece, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof piece)), got);
        if (const auto failure = body_failure(fill)) {
            return *failure;
        }
        left -= got;
    }
    return Refusal::too_long;
}

// True when arrays and objects open more than `limit` deep anywhere outside strings. Bytes of
// bad JSON are scanned all the same; the parser refuses them after.
bool nests_deeper_than(const std::string& body, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : body) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

ReadResult read_message(int fd, std::size_t max_body_bytes) {
    unsigned char header[4];
    std::size_t got = 0;
    switch (read_full(fd, reinterpret_cast<char*>(header), sizeof header, got)) {
        case Fill::ended:
            return EndOfInput{};
        case Fill::failed:
            return HostError::input_failed;
        case Fill::full:
            break;
    }
    const std::uint32_t length = std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 |
                                 std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 24;
    if (length > max_body_bytes) {
        return skip_body(fd, length);
    }
    std::string body(length, '\0');
    if (const auto failure = body_failure(read_full(fd, body.data(), body.size(), got))) {
        return *failure;
    }
    if (nests_deeper_than(body, kMaxNestingDepth)) {
        return Refusal::too_deep;
    }
    // The parser rejects ill-formed UTF-8 inside strings as well as bad JSON.
    auto value = nlohmann::ordered_json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        return HostError::bad_json;
    }
    return value;
}

const char* refusal_text(Refusal refusal) {
    switch (refusal) {
        case Refusal::too_long:
            return "request too long for the program, answered false";
        case Refusal::too_deep:
            return "request nested too deeply, answered false";
    }
    return "request refused";
}

std::variant<std::monostate, HostError> write_message(int fd, const nlohmann::ordered_json& value) {
    const std::string body = dump_json(value);
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (int shift = 0; shift < 32; shift += 8) {
        frame += static_cast<char>((length >> shift) & 0xff);
    }
    frame += body;
    if (!write_full(fd, frame)) {
        return HostError::output_closed;
    }
    return std::monostate{};
}

}  // namespace orvex::host
