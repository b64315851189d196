/*
 * Asks logind's Manager to suspend or power off through asynchronous D-Bus calls and reports only
 * failures, through the caller's callback. call picks the bus, sends the method with interactive
 * set to false, and leaves the reply to a watcher that frees itself and runs the callback on an
 * error reply. A missing reply becomes an error after kAnswerLimitMs, so failure is always
 * reported one way or the other.
 */
#include "app/platform/logind.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "core/log/log.hpp"

namespace orvex::platform {
namespace {

const Logger kLog("orvexdm.win");
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
// Passed as the call's timeout: no answer within 25 s arrives as an error reply.
constexpr int kAnswerLimitMs = 25000;

QDBusConnection bus_at(const QString& address) {
    if (address.isEmpty()) {
        // An empty address means the real system bus.
        return QDBusConnection::systemBus();
    }
    // Qt keeps a connection by name: one per address serves every call.
    return QDBusConnection::connectToBus(address, QStringLiteral("orvex-logind ") + address);
}

}  // namespace

Logind::Logind(QString bus_address) : bus_address_(std::move(bus_address)) {}

void Logind::suspend(Failed failed) const {
    call(QStringLiteral("Suspend"), std::move(failed));
}

void Logind::power_off(Failed failed) const {
    call(QStringLiteral("PowerOff"), std::move(failed));
}

void Logind::call(const QString& method, Failed failed) const {
    QDBusConnection bus = bus_at(bus_address_);
    if (!bus.isConnected()) {
        const QString reason = QStringLiteral("no system bus: ") + bus.lastError().message();
        kLog.warning(method.toStdString() + " failed: " + reason.toStdString());
        // Without a bus the callback runs at once, before call returns.
        failed(reason);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // Not interactive: nobody may be at the computer to answer a password prompt.
    message << false;
    kLog.info("asking logind to " + method.toStdString());
    // The watcher has no parent; the handler's deleteLater is what frees it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kAnswerLimitMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [method, failed = std::move(failed)](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         // A reply with no values: only its error state matters.
                         const QDBusPendingReply<> reply = *answer;
                         if (!reply.isError()) {
                             return;
                         }
                         const QString reason =
                             reply.error().name() + QStringLiteral(": ") + reply.error().message();
                         kLog.warning(method.toStdString() + " refused: " + reason.toStdString());
                         failed(reason);
                     });
}

}  // namespace orvex::platform
