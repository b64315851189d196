#pragma once
// Where the program keeps its per-user data, its logs and its default downloads, and where it
// finds its own files. Every function computes its answer afresh; none keeps state.
#include <filesystem>

namespace orvex {

// The per-user data folder, created (with its parents) on every call. Chosen in this order:
// ORVEXDM_DATA as is; APPDATA joined with "BelmaroDownloadManager"; the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share) joined with "BelmaroDownloadManager". Empty variables
// count as unset. Missing folders are made readable by the user alone (0700), and a folder named
// "BelmaroDownloadManager" that the user owns is closed to others when found open. Throws
// std::filesystem::filesystem_error when the folder cannot be created.
std::filesystem::path data_dir();

// The folder data_dir() names, without creating anything: for a program that only needs to find
// what the GUI program keeps there.
std::filesystem::path data_dir_location();

// data_dir() / "logs", created on every call.
std::filesystem::path log_dir();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. Never created here.
std::filesystem::path config_dir();

// ~/Downloads/Orvex Downloads; never created here.
std::filesystem::path default_download_root();

// The user's home folder: $HOME, else the password database entry. Throws
// std::filesystem::filesystem_error when neither gives one.
std::filesystem::path home_dir();

// The folder that holds the running executable.
std::filesystem::path app_dir();

// The folder of the read-only assets: ORVEXDM_RESOURCES when set and not empty; else app_dir(),
// where the installed program and the build folder alike keep the "assets" folder.
std::filesystem::path resource_dir();

// resource_dir() joined with each part in turn, e.g. resource("assets", "icon.png"). The result's
// existence is not tested.
template <class... Parts>
std::filesystem::path resource(const Parts&... parts) {
    std::filesystem::path result = resource_dir();
    ((result /= parts), ...);
    return result;
}

}  // namespace orvex
