#pragma once
// Transfer speed over a window of up to 12 samples taken at least 0.5 s apart.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "core/engine/clock.hpp"

namespace orvex {

class SpeedMeter {
  public:
    explicit SpeedMeter(MonotonicClock clock) : clock_(std::move(clock)) {}

    // Offers the running count of received bytes. Returns the new speed, in bytes per second,
    // when a sample was taken and the window spans some time; nothing otherwise.
    std::optional<double> offer(std::int64_t received);

  private:
    MonotonicClock clock_;
    std::deque<std::pair<double, std::int64_t>> samples_;
};

}  // namespace orvex
