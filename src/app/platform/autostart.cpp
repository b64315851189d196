#include "app/platform/autostart.hpp"

#include <string>

#include "app/platform/platform_error.hpp"
#include "app/platform/xdg_files.hpp"
#include "app/program/identity.hpp"
#include "core/paths/paths.hpp"

namespace orvex::platform {

namespace fs = std::filesystem;

std::string desktop_exec_argument(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                value += "\\\\";
                break;
            case '\n':
                value += "\\n";
                break;
            case '\t':
                value += "\\t";
                break;
            case '\r':
                value += "\\r";
                break;
            case '%':
                value += "%%";
                break;
            default:
                value += c;
        }
    }
    return value;
}

fs::path autostart_path() {
    return config_dir() / "autostart" / (std::string(RUN_NAME) + ".desktop");
}

std::string autostart_exec() {
    return desktop_exec_argument(fs::read_symlink("/proc/self/exe").string()) + " --tray";
}

void set_autostart(bool enabled) {
    try {
        const fs::path path = autostart_path();
        if (!enabled) {
            fs::remove(path);
            return;
        }
        fs::create_directories(path.parent_path());
        std::string entry = "[Desktop Entry]\nType=Application\n";
        entry += "Name=" + std::string(program::APP_NAME) + "\n";
        entry += "Exec=" + autostart_exec() + "\n";
        entry += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
        write_file_atomically(path, entry);
    } catch (const fs::filesystem_error& e) {
        throw PlatformError("autostart", e.what());
    }
}

bool is_autostart() {
    try {
        std::error_code error;
        return fs::exists(fs::symlink_status(autostart_path(), error));
    } catch (const fs::filesystem_error&) {
        return false;  // no home folder
    }
}

}  // namespace orvex::platform
