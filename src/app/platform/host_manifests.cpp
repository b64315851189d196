/*
 * Builds the native messaging manifests, JSON naming the host executable and the extension allowed
 * to start it, and writes them where browsers look. host_manifest serves both Chromium's and
 * Firefox's forms, which differ only in the key naming the allowed caller. register_native_host
 * checks the host executable, writes the data folder's copy, whose failure throws, then each
 * browser folder, where a failure is logged and skipped.
 */
#include "app/platform/host_manifests.hpp"

#include <nlohmann/json.hpp>

#include "app/platform/platform_error.hpp"
#include "app/platform/program_files.hpp"
#include "app/platform/xdg_files.hpp"
#include "core/log/log.hpp"
#include "core/utils/json_text.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

namespace {

const Logger kLog("orvexdm.win");

// The same file name is used in the data folder and in every browser folder.
std::string manifest_file_name() {
    return std::string(HOST_NAME) + ".json";
}

// Chromium lists the callers as "allowed_origins", Firefox as "allowed_extensions".
std::string host_manifest(const fs::path& host_exe, std::string_view allowed_key,
                          const std::string& allowed) {
    // ordered_json keeps the keys in insertion order instead of sorting them.
    nlohmann::ordered_json manifest;
    manifest["name"] = HOST_NAME;
    manifest["description"] = "Orvex Download Manager native host";
    manifest["path"] = host_exe.string();
    manifest["type"] = "stdio";
    manifest[std::string(allowed_key)] = nlohmann::ordered_json::array({allowed});
    return dump_json(manifest, JsonStyle{.ascii_only = true, .indent = 2});
}

// Creates the browser's folder when that browser has not made it yet; any failure costs only this
// folder.
void write_browser_manifest(const fs::path& dir, const std::string& manifest) {
    try {
        fs::create_directories(dir);
        write_file_atomically(dir / manifest_file_name(), manifest);
    } catch (const fs::filesystem_error& e) {
        kLog.warning("could not register " + dir.string() + ": " + e.what());
    }
}

}  // namespace

std::string native_host_manifest(const fs::path& host_exe, std::string_view extension_id) {
    return host_manifest(host_exe, "allowed_origins",
                         "chrome-extension://" + std::string(extension_id) + "/");
}

std::string firefox_host_manifest(const fs::path& host_exe) {
    return host_manifest(host_exe, "allowed_extensions", std::string(kFirefoxExtensionId));
}

std::vector<fs::path> browser_host_dirs() {
    const fs::path config = config_dir();
    return {config / "google-chrome" / "NativeMessagingHosts",
            config / "chromium" / "NativeMessagingHosts",
            config / "microsoft-edge" / "NativeMessagingHosts",
            config / "BraveSoftware" / "Brave-Browser" / "NativeMessagingHosts"};
}

fs::path firefox_host_dir() {
    return home_dir() / ".mozilla" / "native-messaging-hosts";
}

bool register_native_host(const fs::path& program_dir) {
    const fs::path host = host_exe_path(program_dir);
    std::error_code missing;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (!fs::exists(host, missing)) {
        kLog.info("native host exe not found (" + host.string() + "); skipping registration");
        return false;
    }
    // extension_id may throw PlatformError here, before anything has been written.
    const std::string manifest = native_host_manifest(host, extension_id(program_dir));
    try {
        write_file_atomically(data_dir() / manifest_file_name(), manifest);
    } catch (const fs::filesystem_error& e) {
        // Rethrown as PlatformError so callers catch one exception type.
        throw PlatformError("manifest", e.what());
    }
    std::vector<fs::path> browsers;
    fs::path firefox;
    try {
        browsers = browser_host_dirs();
        firefox = firefox_host_dir();
    } catch (const fs::filesystem_error& e) {
        kLog.warning(std::string("could not register the browsers: ") + e.what());  // no home
        // Returns true because the data folder's copy is already written.
        return true;
    }
    for (const fs::path& dir : browsers) {
        write_browser_manifest(dir, manifest);
    }
    // Firefox gets its own form, built from the same host path.
    write_browser_manifest(firefox, firefox_host_manifest(host));
    return true;
}

}  // namespace orvex::platform
