#pragma once
// The values of the options clients send: aria2 writes every value as a string ("10", "1M",
// "true"), and some clients send JSON numbers and booleans instead; both are read. Each reader
// throws RpcFault naming the option when the value does not fit.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex::rpc {

// A whole number within [min, max].
std::int64_t option_integer(const std::string& name, const nlohmann::json& value, std::int64_t min,
                            std::int64_t max);
// Bytes, with an optional K or M suffix (1K = 1024), 0 or more.
std::int64_t option_bytes(const std::string& name, const nlohmann::json& value);
bool option_bool(const std::string& name, const nlohmann::json& value);
std::string option_text(const std::string& name, const nlohmann::json& value);

// The "header" option: one "Name: value" string or a list of them; the name a token, no line
// break anywhere.
std::map<std::string, std::string> option_headers(const nlohmann::json& value);

// The "checksum" option: "sha-256=" and 64 hexadecimal digits; the digest in lower case.
std::string option_sha256(const nlohmann::json& value);

// The folder `dir` names, resolved against `root` when relative, with "..", "." and the symbolic
// links of its existing parts resolved, provided it is `root` or lies inside it; else RpcFault.
std::filesystem::path confined_folder(const std::string& dir, const std::filesystem::path& root);

}  // namespace orvex::rpc
