#include "ui/main_window/notices.hpp"

#include <filesystem>
#include <utility>

#include "core/i18n/i18n.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/queue_end_notice.hpp"
#include "ui/main_window/tray_icon.hpp"
#include "ui/main_window/ui_text.hpp"

namespace orvex::ui {

Notices::Notices(TrayIcon& tray, std::function<void(const Notice& notice)> desktop_notify,
                 QObject* parent)
    : QObject(parent), tray_(tray), desktop_notify_(std::move(desktop_notify)) {}

void Notices::show(const Notice& notice) {
    if (tray_.available() && QSystemTrayIcon::supportsMessages()) {
        tray_.showMessage(notice.title, notice.body,
                          notice.warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                          static_cast<int>(notice.shown_for.count()));
    } else if (desktop_notify_) {
        desktop_notify_(notice);
    }
    Q_EMIT shown(notice.title, notice.body);
}

void Notices::download_completed(const Item& item) {
    show({text_of("done_title"), QString::fromStdString(item.filename), false,
          std::chrono::milliseconds(5000), std::filesystem::path(item.path)});
}

void Notices::download_failed(const Item& item) {
    show({text_of("fail_title"),
          QString::fromStdString(item.filename) + QLatin1Char('\n') +
              qs(i18n::error_text(item.error)),
          true,
          std::chrono::milliseconds(7000),
          {}});
}

void Notices::hidden_to_tray() {
    if (tray_hint_shown_) {
        return;
    }
    tray_hint_shown_ = true;
    show({text_of("app_title"),
          text_of("tray_running"),
          false,
          std::chrono::milliseconds(3000),
          {}});
}

void Notices::queue_ending(FinishAction action, std::chrono::seconds left) {
    show({text_of("queue_done_title"),
          queue_end_sentence(action, left),
          false,
          std::chrono::milliseconds(10000),
          {}});
}

void Notices::finish_failed(const QString& reason) {
    show({text_of("finish_failed"), reason, true, std::chrono::milliseconds(10000), {}});
}

}  // namespace orvex::ui
