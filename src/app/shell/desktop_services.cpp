#include "app/shell/desktop_services.hpp"

#include <string>

#include "app/platform/autostart.hpp"
#include "app/platform/program_files.hpp"
#include "app/platform/shell.hpp"
#include "app/program/identity.hpp"
#include "app/updater/updater.hpp"

namespace orvex::app {

ui::DesktopOps desktop_ops() {
    ui::DesktopOps ops;
    ops.is_autostart = [] { return platform::is_autostart(); };
    ops.set_autostart = [](bool on) { platform::set_autostart(on); };
    ops.extension_dir = [] { return platform::extension_dir(); };
    ops.open_folder = [](const std::filesystem::path& path, bool select) {
        platform::open_folder(path, select);
    };
    ops.open_file = [](const std::filesystem::path& path) { platform::open_file(path); };
    return ops;
}

ui::UpdateOps update_ops() {
    ui::UpdateOps ops;
    ops.check = []() -> std::optional<ui::UpdateOffer> {
        auto info = updater::check(std::string(program::UPDATE_URL));
        if (!info) {
            return std::nullopt;
        }
        ui::UpdateOffer offer;
        offer.version = info->version;
        offer.download = [info = *info] { return updater::download(info); };
        return offer;
    };
    ops.start_installer = [](const std::filesystem::path& installer) {
        platform::open_file(installer);
    };
    return ops;
}

}  // namespace orvex::app
