#pragma once
// The notices the window gives: a download completed or failed, the window went on in the tray,
// the countdown before the action chosen for when all downloads finish, and any other the
// program hands in. They show in the tray where it shows messages, else through the desktop's
// notification service.
#include <chrono>
#include <functional>

#include <QObject>
#include <QString>

#include "core/manager/item.hpp"
#include "core/manager/queue_end.hpp"
#include "ui/common/desktop_ops.hpp"

namespace orvex::ui {

class TrayIcon;

class Notices : public QObject {
    Q_OBJECT

  public:
    // `desktop_notify` is the desktop's notification service; may be empty.
    Notices(TrayIcon& tray, std::function<void(const Notice& notice)> desktop_notify,
            QObject* parent);

    void show(const Notice& notice);
    void download_completed(const Item& item);
    void download_failed(const Item& item);
    // The closed window went on in the tray: told the first time in a run only.
    void hidden_to_tray();
    // The countdown before `action` started with `left` to go.
    void queue_ending(FinishAction action, std::chrono::seconds left);
    // The system refused to suspend or power off, for `reason`.
    void finish_failed(const QString& reason);

  Q_SIGNALS:
    // A notice was shown, in the tray or through the desktop.
    void shown(const QString& title, const QString& text);

  private:
    TrayIcon& tray_;
    std::function<void(const Notice& notice)> desktop_notify_;
    bool tray_hint_shown_ = false;
};

}  // namespace orvex::ui
