#pragma once
// Registering the browser host with the Chromium-family browsers: its manifest in the data
// folder and in each browser's per-user NativeMessagingHosts folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths/paths.hpp"

namespace orvex::platform {

// Name of the native messaging host and, with ".json", of its manifest file.
inline constexpr std::string_view HOST_NAME = "com.belmaro.orvexdm";

// The manifest: a JSON object (name, description, path, type, allowed_origins) with two spaces
// of indentation, every character outside ASCII as a \u escape, no final line break.
std::string native_host_manifest(const std::filesystem::path& host_exe,
                                 std::string_view extension_id);

// The NativeMessagingHosts folders of Google Chrome, Chromium, Microsoft Edge and Brave under
// config_home(), in that order.
std::vector<std::filesystem::path> browser_host_dirs();

// Writes the manifest for the host in `program_dir` to data_dir() / "com.belmaro.orvexdm.json"
// and to each browser folder. Returns false, writing nothing, when the host executable is
// missing (one INFO record). A browser folder that cannot be written costs only that browser
// (one WARNING record). Throws PlatformError "manifest" when the data folder's copy cannot be
// written, and PlatformError "extension_id" from extension_id().
bool register_native_host(const std::filesystem::path& program_dir = app_dir());

}  // namespace orvex::platform
