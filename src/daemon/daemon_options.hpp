#pragma once
// orvexdm-daemon's command line. Options that mean what aria2's mean carry aria2's names, so a
// command line written for aria2c's RPC carries over.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvex::daemon {

struct DaemonOptions {
    std::uint16_t port = 6800;
    std::optional<std::string> secret;
    bool listen_all = false;
    bool allow_origin_all = false;
    // Set by --rpc-secure, which needs both files: HTTPS and WSS alone.
    std::optional<std::filesystem::path> certificate;
    std::optional<std::filesystem::path> private_key;
    std::optional<std::string> dir;
    std::optional<std::int64_t> max_concurrent;
    std::optional<std::int64_t> speed_limit_bytes;
};

// The options, or the exit status to end with at once (0 after --help, 2 after a usage error,
// whose message went to stderr).
struct ParsedOptions {
    DaemonOptions options;
    std::optional<int> exit_status;
};
ParsedOptions parse_options(int argc, char** argv);

}  // namespace orvex::daemon
