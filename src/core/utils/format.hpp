#pragma once
// Short texts for sizes, speeds and remaining times, the same in every interface language.
#include <optional>
#include <string>

namespace orvex {

// "0 B", "1023 B", "1.5 KB", "1024.0 KB", ... up to "TB"; "?" when absent, negative or not a
// number. The unit is chosen before rounding, and rounding takes a tie to the even neighbour.
std::string fmt_size(std::optional<double> n);

// fmt_size followed by "/s".
std::string fmt_speed(double bps);

// "mm:ss" below an hour, "h:mm:ss" from there; "--" when absent, negative, not a number or
// above 99 hours. Fractions of a second are dropped.
std::string fmt_eta(std::optional<double> seconds);

}  // namespace orvex
