#pragma once
// The monotonic clock the engine measures intervals with, injectable so that tests need not sleep.
#include <chrono>
#include <functional>

namespace orvex {

// A wait, a time-out or a delay, in seconds that need not be whole.
using Seconds = std::chrono::duration<double>;

// Seconds on a monotonic scale with an arbitrary origin.
using MonotonicClock = std::function<double()>;

double steady_seconds();

}  // namespace orvex
