#pragma once
// The secret that remote-control clients must send, unless the daemon's command line gives one:
// made once, kept in the data folder in a file only its owner can read, the same for the window
// and the daemon (which never run on one data folder at the same time).
#include <filesystem>
#include <string>

namespace orvex::rpc {

inline constexpr const char* kSecretFile = "rpc-secret";

// The secret in `path`; a new random one (48 hex digits) written there, mode 0600, when the file
// does not exist. A file found readable by others is closed to them first. Throws
// std::system_error when the file cannot be read or written, or is empty.
std::string load_or_create_secret(const std::filesystem::path& path);

// A new random secret (48 hex digits).
std::string new_secret();

// Puts `secret` in `path` (mode 0600) in place of the one there: whole, or not at all. Throws
// std::system_error when it cannot be written.
void store_secret(const std::filesystem::path& path, const std::string& secret);

}  // namespace orvex::rpc
