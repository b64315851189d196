#pragma once
// What the window, the dialogs and About need of the desktop and of the updater. The program
// (app/) hands them in: the interface sits below app/ and includes nothing of it, and tests stand
// in for both.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "core/manager/queue_end.hpp"

namespace orvex::ui {

// A notice for the user: a download completed or failed, an update is available.
struct Notice {
    QString title;
    QString body;
    bool warning = false;
    std::chrono::milliseconds shown_for{5000};
    // A completed download's file, which the notice offers to open or show in its folder.
    std::filesystem::path file;
};

struct DesktopOps {
    std::function<bool()> is_autostart;
    // Throws when the switch failed.
    std::function<void(bool on)> set_autostart;
    std::function<std::filesystem::path()> extension_dir;
    std::function<void(const std::filesystem::path& path, bool select)> open_folder;
    std::function<void(const std::filesystem::path& path)> open_file;
    // Shows a notice through the desktop's notification service, for desktops without a tray.
    std::function<void(const Notice& notice)> notify;
    // Told of each completed download's file: runs the user's command for it, if any.
    std::function<void(const std::filesystem::path& file)> finished_file;
    // Asks the system to suspend or power off the computer (FinishAction::suspend or power_off)
    // once all downloads have finished; `failed` is told later why it refused.
    std::function<void(FinishAction action, std::function<void(const QString& reason)> failed)>
        suspend_or_power_off;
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
