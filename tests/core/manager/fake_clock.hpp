#pragma once
// A clock that tests set by hand. Local time is UTC, so a test can name the hour it wants.
#include <atomic>
#include <cmath>
#include <ctime>

#include "core/manager/clock.hpp"

namespace orvex::test {

class FakeClock final : public Clock {
  public:
    explicit FakeClock(double now = 1'700'000'000.0) : now_(now) {}
    double now() const override { return now_.load(); }
    double monotonic() const override { return mono_.load(); }
    std::tm local(double epoch) const override {
        const auto t = static_cast<std::time_t>(std::floor(epoch));
        std::tm out{};
        gmtime_r(&t, &out);
        return out;
    }
    void set_now(double now) { now_ = now; }
    void advance(double seconds) {
        now_ = now_.load() + seconds;
        mono_ = mono_.load() + seconds;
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
