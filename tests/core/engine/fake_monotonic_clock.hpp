#pragma once
// The engine's monotonic clock (steady_seconds) as a test moves it: it stands still otherwise.
#include <chrono>
#include <memory>

#include "core/engine/clock.hpp"

namespace orvex::test {

class FakeMonotonicClock {
  public:
    MonotonicClock fn() const {
        return [now = now_] { return *now; };
    }
    void advance(std::chrono::duration<double> step) { *now_ += step.count(); }
    double now() const { return *now_; }

  private:
    std::shared_ptr<double> now_ = std::make_shared<double>(100.0);
};

}  // namespace orvex::test
