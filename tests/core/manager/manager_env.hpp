#pragma once
// The manager tests' sandbox: its manager runs on a fake clock that each test sets by hand.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/manager/manager.hpp"
#include "eventually.hpp"
#include "fake_system_clock.hpp"
#include "manager_sandbox.hpp"

namespace orvex::test {

class ManagerEnv : public ManagerSandbox {
  public:
    ManagerEnv() : ManagerEnv(std::make_shared<FakeSystemClock>()) {}

    FakeSystemClock& clock() { return *clock_; }
    std::shared_ptr<FakeSystemClock> clock_ptr() { return clock_; }

  private:
    explicit ManagerEnv(const std::shared_ptr<FakeSystemClock>& clock)
        : ManagerSandbox(clock), clock_(clock) {}

    std::shared_ptr<FakeSystemClock> clock_;
};

inline std::optional<Item> find_item(Manager& m, std::int64_t id) {
    for (Item& item : m.snapshot()) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

}  // namespace orvex::test
