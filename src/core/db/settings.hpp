#pragma once
// The program's settings: a map from key to JSON value. Keys without a stored row have the
// defaults below; stored keys without a default are kept as found.
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace orvex {

using Settings = std::map<std::string, nlohmann::json>;

// Every known key with its default. "default_dir" is `download_root`, and "dirs" maps each of
// the seven categories to `download_root` joined with the category's name.
Settings default_settings(const std::filesystem::path& download_root);

}  // namespace orvex
