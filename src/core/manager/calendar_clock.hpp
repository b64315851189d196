#pragma once
// The manager's source of time: wall time, a monotonic scale and the local calendar. Everything
// that depends on the hour of the day, on start times or on intervals asks this interface, so tests
// drive the scheduler with a fake clock. (A job's own intervals use core/engine/clock.hpp.)
#include <ctime>
#include <memory>
#include <string>

namespace orvex {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since the Unix epoch.
    virtual double now() const = 0;
    // Seconds on a clock that never jumps; only differences mean anything.
    virtual double monotonic() const = 0;
    // Calendar fields of an epoch time in the local time zone.
    virtual std::tm local(double epoch) const = 0;
};

// The real clocks of the machine (system time, steady time, the process's time zone).
std::shared_ptr<const Clock> system_clock();

// "YYYY-MM-DD" of a calendar time: the key of the traffic table.
std::string date_key(const std::tm& t);
// "YYYY-MM-DD HH:MM:SS" of a calendar time.
std::string date_time_text(const std::tm& t);

}  // namespace orvex
