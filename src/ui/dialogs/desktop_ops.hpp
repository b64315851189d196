#pragma once
// What the dialogs need of the desktop and of the updater, handed in by the program (app/), so
// that the interface does not depend on the layers above it and tests can stand in for both.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvex::ui {

struct DesktopOps {
    std::function<bool()> is_autostart;
    // Throws when the switch failed.
    std::function<void(bool on)> set_autostart;
    std::function<std::filesystem::path()> extension_dir;
    std::function<void(const std::filesystem::path& path, bool select)> open_folder;
    std::function<void(const std::filesystem::path& path)> open_file;
};

// A newer version named by the update feed.
struct UpdateOffer {
    std::string version;
    // Blocking: downloads the installer, verifies its SHA-256 and returns its path; throws on
    // any failure.
    std::function<std::filesystem::path()> download;
};

struct UpdateOps {
    // Blocking: asks the update feed; absent when the program is up to date; throws on failure.
    std::function<std::optional<UpdateOffer>()> check;
    // Starts a verified installer with the desktop's default action.
    std::function<void(const std::filesystem::path& installer)> start_installer;
};

}  // namespace orvex::ui
