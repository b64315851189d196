#include "ui/main_window/tray_icon.hpp"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "core/utils/format.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/shortcuts.hpp"
#include "ui/main_window/ui_text.hpp"

namespace orvex::ui {

TrayIcon::TrayIcon(QWidget& window, QAction& quit)
    : QSystemTrayIcon(window.windowIcon(), &window), quit_(quit), menu_(new QMenu(&window)) {
    setToolTip(text_of("app_title"));
    fill_menu();
    setContextMenu(menu_);
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason why) {
        if (why == Trigger || why == DoubleClick) {
            Q_EMIT show_window();
        }
    });
    show();
}

bool TrayIcon::available() const {
    return isSystemTrayAvailable() && isVisible();
}

void TrayIcon::show_speed(std::int64_t active, double speed) {
    const QString tip = active > 0
                            ? text_of("app_title") + QStringLiteral(" - ") + qs(fmt_speed(speed))
                            : text_of("app_title");
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

void TrayIcon::retranslate() {
    fill_menu();
}

void TrayIcon::fill_menu() {
    menu_->clear();
    const auto add = [this](const char* key, void (TrayIcon::*chosen)()) {
        QAction* action = menu_->addAction(text_of(key));
        action->setObjectName(QString::fromLatin1(key));
        connect(action, &QAction::triggered, this, chosen);
    };
    add("show", &TrayIcon::show_window);
    add("add_url", &TrayIcon::add_url);
    show_keys_in_menu(*menu_->actions().back(), "add_url");
    add("pause_all", &TrayIcon::pause_all);
    add("resume_all", &TrayIcon::resume_all);
    menu_->addSeparator();
    menu_->addAction(&quit_);
}

}  // namespace orvex::ui
