#pragma once
// The monotonic clock the engine measures intervals with, injectable so that tests need not sleep.
#include <functional>

namespace orvex {

// Seconds on a monotonic scale with an arbitrary origin.
using MonotonicClock = std::function<double()>;

double steady_seconds();

}  // namespace orvex
