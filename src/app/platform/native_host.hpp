#pragma once
// Registering the browser host with the browsers: its manifest in the data folder, in each
// Chromium-family browser's per-user NativeMessagingHosts folder and in Firefox's.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths/paths.hpp"

namespace orvex::platform {

// Name of the native messaging host and, with ".json", of its manifest file.
inline constexpr std::string_view HOST_NAME = "com.belmaro.orvexdm";
// The companion extension's add-on id in Firefox (its manifest's browser_specific_settings).
inline constexpr std::string_view kFirefoxExtensionId = "orvexdm@belmaro.com";

// The manifest: a JSON object (name, description, path, type, allowed_origins) with two spaces
// of indentation, every character outside ASCII as a \u escape, no final line break.
std::string native_host_manifest(const std::filesystem::path& host_exe,
                                 std::string_view extension_id);

// Firefox's form of the manifest: the same layout, with "allowed_extensions" naming
// kFirefoxExtensionId in place of "allowed_origins".
std::string firefox_host_manifest(const std::filesystem::path& host_exe);

// The NativeMessagingHosts folders of Google Chrome, Chromium, Microsoft Edge and Brave under
// config_dir(), in that order.
std::vector<std::filesystem::path> browser_host_dirs();

// Firefox's per-user folder: ~/.mozilla/native-messaging-hosts.
std::filesystem::path firefox_host_dir();

// Writes the manifest for the host in `program_dir` to data_dir() / "com.belmaro.orvexdm.json"
// and to each browser folder, then Firefox's form of it to firefox_host_dir(). Returns false,
// writing nothing, when the host executable is missing (one INFO record). A browser folder that
// cannot be written costs only that browser (one WARNING record). Throws PlatformError "manifest"
// when the data folder's copy cannot be written, and PlatformError "extension_id" from
// extension_id().
bool register_native_host(const std::filesystem::path& program_dir = app_dir());

}  // namespace orvex::platform
