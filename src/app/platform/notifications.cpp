/*
 * Shows notices through the freedesktop Notifications service in two asynchronous steps: show asks
 * GetCapabilities, and send then builds the Notify call, escaping the body or not and offering
 * actions or not as those capabilities say. sent records the id the service returns together with
 * the notice's actions in shown_. The service's ActionInvoked and NotificationClosed signals,
 * subscribed to on a show, find the notice in shown_ by id to run an action or to forget it.
 */
#include "app/platform/notifications.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "core/log/log.hpp"
#include "core/program/identity.hpp"

namespace orvex::platform {
namespace {

const Logger kLog("orvexdm.win");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Takes the explicit size because a string_view need not end in a null byte.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void log_failure(const QString& why) {
    kLog.warning("notification failed: " + why.toStdString());
}

}  // namespace

Notifications::Notifications(QObject* parent) : QObject(parent) {}

void Notifications::show(Notification notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log_failure(QStringLiteral("no session bus"));
        return;
    }
    // Attempted again on each show for as long as connected_ is false.
    if (!connected_) {
        // The service's signals name the notice by its id; other programs' ids are not ours.
        connected_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(action_invoked(uint, QString))) &&
                     bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                                 this, SLOT(notification_closed(uint, uint)));
    }
    // Asked for each notice: the service can be replaced while the program runs.
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("GetCapabilities"));
    // Parented to this, so an answer after the object is gone runs nothing.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, notification = std::move(notification)](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *answer;
                if (capabilities.isError()) {
                    log_failure(capabilities.error().message());
                    return;
                }
                send(notification, capabilities.value());
            });
}

void Notifications::send(const Notification& notification, const QStringList& capabilities) {
    QStringList actions;
    std::vector<NotificationAction> offered;
    // Example: actions ("open", "Open") and ("dir", "Show folder") become ["open", "Open", "dir",
    // "Show folder"]; without the capability, offered stays empty and nothing is recorded.
    if (capabilities.contains(QStringLiteral("actions"))) {
        for (const NotificationAction& action : notification.actions) {
            actions << action.key << action.label;
        }
        offered = notification.actions;
    }
    // A service that reads markup would take "<" and "&" in a file name as tags.
    const QString body = capabilities.contains(QStringLiteral("body-markup"))
                             ? notification.body.toHtmlEscaped()
                             : notification.body;
    QVariantMap hints;
    // Names the program's desktop entry so the service can match the notice to it.
    hints.insert(QStringLiteral("desktop-entry"), qs(program::kAppId));
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in order: program name, 0 for a new notice instead of a replacement,
    // icon, summary, body, actions, hints, and the expiry in milliseconds, 5000 by default.
    notify << qs(program::APP_NAME) << 0u << qs(program::kAppId) << notification.title << body
           << actions << hints << static_cast<int>(notification.timeout.count());
    auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, offered = std::move(offered)](QDBusPendingCallWatcher* answer) mutable {
                sent(answer, std::move(offered));
            });
}

void Notifications::sent(QDBusPendingCallWatcher* call, std::vector<NotificationAction> actions) {
    call->deleteLater();
    // The reply carries the service's id for the new notice.
    const QDBusPendingReply<uint> id = *call;
    if (id.isError()) {
        log_failure(id.error().message());
        return;
    }
    // Only notices with actions are kept, so shown_ does not grow with plain notices.
    if (!actions.empty()) {
        shown_[id.value()] = std::move(actions);
    }
}

void Notifications::action_invoked(uint id, const QString& key) {
    const auto notice = shown_.find(id);
    // Ids of other programs' notices, or of notices without actions, end here.
    if (notice == shown_.end()) {
        return;
    }
    for (const NotificationAction& action : notice->second) {
        // The first action whose key matches runs; an unknown key does nothing.
        if (action.key == key) {
            action.run();
            return;
        }
    }
}

void Notifications::notification_closed(uint id, uint /*reason*/) {
    // Erasing an id not in the map does nothing.
    shown_.erase(id);
}

}  // namespace orvex::platform
