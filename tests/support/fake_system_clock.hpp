#pragma once
// The manager's clock (system time, steady time, local time) as a test sets it by hand, in place
// of system_clock(). Local time is UTC, so a test can name the hour it wants.
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

#include "core/manager/calendar_clock.hpp"

namespace orvex::test {

class FakeSystemClock final : public Clock {
  public:
    explicit FakeSystemClock(double now = 1'700'000'000.0) : now_(now) {}
    double now() const override { return now_.load(); }
    double monotonic() const override { return mono_.load(); }
    std::tm local(double epoch) const override {
        const auto t = static_cast<std::time_t>(std::floor(epoch));
        std::tm out{};
        gmtime_r(&t, &out);
        return out;
    }
    void set_now(double now) { now_ = now; }
    void advance(std::chrono::duration<double> step) {
        now_ = now_.load() + step.count();
        mono_ = mono_.load() + step.count();
    }
    // Moves "now" to hh:mm of the same UTC day.
    void set_time_of_day(int hours, int minutes) {
        const double day = std::floor(now_.load() / 86400.0) * 86400.0;
        now_ = day + hours * 3600.0 + minutes * 60.0;
    }

  private:
    std::atomic<double> now_;
    std::atomic<double> mono_{1000.0};
};

}  // namespace orvex::test
