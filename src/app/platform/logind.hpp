#pragma once
// Suspending and powering off the computer through logind: org.freedesktop.login1's Manager on
// the system bus, the way a desktop's own menu does it, so the user's rights (polkit) decide.
// Call on the GUI thread of a running QCoreApplication.
#include <functional>

#include <QString>

namespace orvex::platform {

class Logind {
  public:
    // Told the reason when logind refused or did not answer within 25 s; not told on success.
    using Failed = std::function<void(const QString& reason)>;

    // `bus_address` names the bus to use instead of the system bus (tests use a private one).
    explicit Logind(QString bus_address = {});

    // Each asks without waiting for the answer; `failed` runs later on this thread.
    void suspend(Failed failed) const;
    void power_off(Failed failed) const;

  private:
    void call(const QString& method, Failed failed) const;

    QString bus_address_;
};

}  // namespace orvex::platform
