#include "core/db/settings.hpp"

#include "core/utils/categories.hpp"

namespace orvex {

Settings default_settings(const std::filesystem::path& download_root) {
    nlohmann::json dirs = nlohmann::json::object();
    for (std::string_view category : CATEGORIES) {
        dirs[std::string(category)] = (download_root / category).string();
    }
    return {
        {"language", "ar"},
        {"theme", "dark"},
        {"connections", 8},
        {"max_concurrent", 3},
        {"speed_limit_kbps", 0},
        {"eco_mode", false},
        {"min_free_mb", 500},
        {"default_dir", download_root.string()},
        {"dirs", dirs},
        {"use_category_dirs", true},
        {"notify", true},
        {"close_to_tray", true},
        {"resume_on_start", true},
        {"schedule_enabled", false},
        {"schedule_start", "01:00"},
        {"schedule_stop", "07:00"},
        {"proxy", ""},
        {"check_updates", true},
        {"max_retries", 6},
        {"when_all_done", "nothing"},
        {"done_program", ""},
        {"done_args", "{file}"},
        // Off until asked for: watching the clipboard reads whatever the user copies.
        {"watch_clipboard", false},
        {"watch_clipboard_types",
         {"zip", "rar", "7z",  "tar", "gz",  "bz2", "xz",   "iso",     "img",  "exe",
          "msi", "deb", "rpm", "apk", "dmg", "pdf", "epub", "mp3",     "flac", "m4a",
          "ogg", "wav", "mp4", "mkv", "avi", "mov", "webm", "appimage"}},
        {"rpc_enabled", false},
        {"rpc_port", 6800},
        {"rpc_listen_all", false},
        {"use_netrc", false},
        {"ca_file", ""},
    };
}

}  // namespace orvex
