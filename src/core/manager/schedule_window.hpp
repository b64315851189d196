#pragma once
// The daily time window of the scheduler.
#include <string_view>

namespace orvex {

// Whether `minute_of_day` (hours * 60 + minutes) lies in the window from `start` to `stop`,
// each "H:M". Equal bounds: always open; start after stop: the window runs past midnight.
// Throws std::invalid_argument when a bound is not two integers joined by one colon.
bool in_window(int minute_of_day, std::string_view start, std::string_view stop);

}  // namespace orvex
