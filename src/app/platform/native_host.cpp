/*
 * Registers the native messaging host with Chromium-family browsers by writing one JSON manifest
 * into the data folder and into each browser's per-user NativeMessagingHosts folder.
 * register_native_host checks the host executable, builds the manifest once, writes the data
 * folder's copy, whose failure throws, and then writes each browser folder, where a failure is
 * logged and skipped.
 */
#include "app/platform/native_host.hpp"

#include <nlohmann/json.hpp>

#include "app/platform/platform_error.hpp"
#include "app/platform/program_files.hpp"
#include "app/platform/xdg_files.hpp"
#include "core/log/log.hpp"
#include "core/utils/json_text.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

namespace {

const Logger log("orvexdm.win");

// The same file name is used in the data folder and in every browser folder.
std::string manifest_file_name() {
    return std::string(HOST_NAME) + ".json";
}

}  // namespace

std::string native_host_manifest(const fs::path& host_exe, std::string_view extension_id) {
    // ordered_json keeps the keys in insertion order instead of sorting them.
    nlohmann::ordered_json manifest;
    manifest["name"] = HOST_NAME;
    manifest["description"] = "Orvex Download Manager native host";
    manifest["path"] = host_exe.string();
    manifest["type"] = "stdio";
    manifest["allowed_origins"] =
        nlohmann::ordered_json::array({"chrome-extension://" + std::string(extension_id) + "/"});
    return dump_json(manifest, JsonStyle{.ascii_only = true, .indent = 2});
}

std::vector<fs::path> browser_host_dirs() {
    const fs::path config = config_home();
    return {config / "google-chrome" / "NativeMessagingHosts",
            config / "chromium" / "NativeMessagingHosts",
            config / "microsoft-edge" / "NativeMessagingHosts",
            config / "BraveSoftware" / "Brave-Browser" / "NativeMessagingHosts"};
}

bool register_native_host(const fs::path& program_dir) {
    const fs::path host = host_exe_path(program_dir);
    std::error_code missing;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (!fs::exists(host, missing)) {
        log.info("native host exe not found (" + host.string() + "); skipping registration");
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
    try {
        browsers = browser_host_dirs();
    } catch (const fs::filesystem_error& e) {
        log.warning(std::string("could not register the browsers: ") + e.what());  // no home
        // Returns true because the data folder's copy is already written.
        return true;
    }
    for (const fs::path& dir : browsers) {
        try {
            // Creates the browser's folder when that browser has not made it yet; any failure
            // costs only this folder.
            fs::create_directories(dir);
            write_file_atomically(dir / manifest_file_name(), manifest);
        } catch (const fs::filesystem_error& e) {
            log.warning("could not register " + dir.string() + ": " + e.what());
        }
    }
    return true;
}

}  // namespace orvex::platform
