#pragma once
// The secret that remote-control clients must send when none is given on the command line:
// made once, kept in a file only its owner can read.
#include <filesystem>
#include <string>

namespace orvex::daemon {

inline constexpr const char* kSecretFile = "rpc-secret";

// The secret in `path`; a new random one (48 hex digits) written there, mode 0600, when the file
// does not exist. A file found readable by others is closed to them first. Throws
// std::system_error when the file cannot be read or written, or is empty.
std::string load_or_create_secret(const std::filesystem::path& path);

}  // namespace orvex::daemon
