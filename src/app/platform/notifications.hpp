#pragma once
// Notices through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), for desktops without a system tray. Needs a running QGuiApplication; call on the
// GUI thread.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace orvex::platform {

struct NotificationAction {
    QString key;  // the action's name on the bus
    QString label;
    std::function<void()> run;
};

struct Notification {
    QString title;
    QString body;  // plain text
    std::chrono::milliseconds timeout{5000};
    // Offered as buttons where the service shows actions; left out elsewhere.
    std::vector<NotificationAction> actions;
};

class Notifications : public QObject {
    Q_OBJECT

  public:
    explicit Notifications(QObject* parent = nullptr);

    // Sends without waiting: the service is asked what it shows (actions, markup), then shown
    // the notice. A service that does not answer or refuses costs only the notice: one WARNING
    // record "notification failed: ..." on "orvexdm.win".
    void show(Notification notification);

  private Q_SLOTS:
    void action_invoked(uint id, const QString& key);
    void notification_closed(uint id, uint reason);

  private:
    void send(const Notification& notification, const QStringList& capabilities);
    void sent(QDBusPendingCallWatcher* call, std::vector<NotificationAction> actions);

    bool connected_ = false;
    // The actions of the notices still shown, by the service's id of the notice.
    std::map<uint, std::vector<NotificationAction>> shown_;
};

}  // namespace orvex::platform
