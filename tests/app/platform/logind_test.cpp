// Suspend and power off against a stand-in logind on a private bus: never the real one (the
// system bus address of this program points at the private bus too).
#include "app/platform/logind.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QStringList>
#include <memory>
#include <optional>

#include "qt_app.hpp"
#include "session_bus.hpp"

namespace orvex::platform {
namespace {

// Records each call as "Method interactive"; refuses while `refuse` is set, as logind does
// for a user without the right.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    QStringList calls;
    bool refuse = false;

  public Q_SLOTS:
    void Suspend(bool interactive) { record(QStringLiteral("Suspend"), interactive); }
    void PowerOff(bool interactive) { record(QStringLiteral("PowerOff"), interactive); }

  private:
    void record(const QString& method, bool interactive) {
        calls << method + (interactive ? QStringLiteral(" true") : QStringLiteral(" false"));
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("Permission denied"));
        }
    }
};

const QString kService = QStringLiteral("org.freedesktop.login1");

class LogindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::qt_app();
        // Any slip to the system bus lands on the private one.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
        service = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address(), QStringLiteral("fake-logind")));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(kService));
    }
    void TearDown() override {
        service->unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    QString address() const { return QString::fromStdString(bus.address()); }

    // Runs `ask` with a callback that records a refusal, then waits until logind has the call
    // and a refusal had time to come back (the call and its answer travel in order).
    std::optional<QString> ask(const std::function<void(Logind::Failed)>& call, int calls) {
        std::optional<QString> refused;
        bool answered = false;
        call([&](const QString& reason) {
            refused = reason;
            answered = true;
        });
        EXPECT_TRUE(test::pump_until([&] { return logind.calls.size() == calls; }));
        if (logind.refuse) {
            EXPECT_TRUE(test::pump_until([&] { return answered; }));
        } else {
            test::pump_for(std::chrono::milliseconds(200));
        }
        return refused;
    }

    test::SessionBus bus;
    FakeLogind logind;
    std::unique_ptr<QDBusConnection> service;
};

TEST_F(LogindTest, SuspendAndPowerOffCallTheManagerNonInteractively) {
    const Logind system(address());
    EXPECT_EQ(ask([&](Logind::Failed failed) { system.suspend(std::move(failed)); }, 1),
              std::nullopt);
    EXPECT_EQ(ask([&](Logind::Failed failed) { system.power_off(std::move(failed)); }, 2),
              std::nullopt);
    EXPECT_EQ(logind.calls,
              (QStringList{QStringLiteral("Suspend false"), QStringLiteral("PowerOff false")}));
}

TEST_F(LogindTest, ARefusalReachesTheCaller) {
    logind.refuse = true;
    const Logind system(address());
    const auto refused =
        ask([&](Logind::Failed failed) { system.power_off(std::move(failed)); }, 1);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->contains(QStringLiteral("AccessDenied"))) << refused->toStdString();
    EXPECT_TRUE(refused->contains(QStringLiteral("Permission denied")));
}

TEST_F(LogindTest, NoLogindOrNoBusIsAFailureNotAHang) {
    service->unregisterService(kService);
    std::optional<QString> refused;
    Logind(address()).suspend([&](const QString& reason) { refused = reason; });
    ASSERT_TRUE(test::pump_until([&] { return refused.has_value(); }));
    EXPECT_TRUE(refused->contains(QStringLiteral("ServiceUnknown"))) << refused->toStdString();

    refused.reset();
    Logind(QStringLiteral("unix:path=/nonexistent/bus")).suspend([&](const QString& reason) {
        refused = reason;
    });
    ASSERT_TRUE(refused.has_value());  // told at once: there is no bus to ask
    EXPECT_TRUE(logind.calls.isEmpty());
}

}  // namespace
}  // namespace orvex::platform

#include "logind_test.moc"
