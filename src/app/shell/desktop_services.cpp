#include "app/shell/desktop_services.hpp"

#include <string>

#include "app/platform/autostart.hpp"
#include "app/platform/file_manager.hpp"
#include "app/platform/logind.hpp"
#include "app/platform/notifications.hpp"
#include "app/platform/program_files.hpp"
#include "app/updater/updater.hpp"
#include "core/i18n/i18n.hpp"
#include "core/log/log.hpp"
#include "core/program/identity.hpp"

namespace orvex::app {
namespace {

// An action of a notice runs long after the notice was sent, with nobody to show a failure to.
std::function<void()> logged(std::function<void()> action) {
    return [action = std::move(action)] {
        try {
            action();
        } catch (...) {
            Logger("orvexdm.win")
                .log(LogLevel::warning, "notice action failed", std::current_exception());
        }
    };
}

QString text(std::string_view key) {
    return QString::fromStdString(i18n::tr(key));
}

platform::Notification notification_of(const ui::Notice& notice) {
    platform::Notification notification{notice.title, notice.body, notice.shown_for, {}};
    if (!notice.file.empty()) {
        const std::filesystem::path file = notice.file;
        notification.actions = {
            {QStringLiteral("open"), text("notice_open"),
             logged([file] { platform::open_file(file); })},
            {QStringLiteral("show"), text("show_in_folder"),
             logged([file] { platform::open_folder(file, true); })},
        };
    }
    return notification;
}

}  // namespace

ui::DesktopOps desktop_ops(platform::Notifications& notices) {
    ui::DesktopOps ops;
    ops.is_autostart = [] { return platform::is_autostart(); };
    ops.set_autostart = [](bool on) { platform::set_autostart(on); };
    ops.extension_dir = [] { return platform::extension_dir(); };
    ops.open_folder = [](const std::filesystem::path& path, bool select) {
        platform::open_folder(path, select);
    };
    ops.open_file = [](const std::filesystem::path& path) { platform::open_file(path); };
    ops.notify = [&notices](const ui::Notice& notice) { notices.show(notification_of(notice)); };
    ops.suspend_or_power_off = [](FinishAction action, std::function<void(const QString&)> failed) {
        const platform::Logind logind;
        if (action == FinishAction::power_off) {
            logind.power_off(std::move(failed));
        } else {
            logind.suspend(std::move(failed));
        }
    };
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
