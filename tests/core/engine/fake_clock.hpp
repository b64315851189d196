#pragma once
// A monotonic clock that moves only when a test moves it.
#include <memory>

#include "core/engine/clock.hpp"

namespace orvex::test {

class FakeClock {
  public:
    MonotonicClock fn() const {
        return [now = now_] { return *now; };
    }
    void advance(double seconds) { *now_ += seconds; }
    double now() const { return *now_; }

  private:
    std::shared_ptr<double> now_ = std::make_shared<double>(100.0);
};

}  // namespace orvex::test
