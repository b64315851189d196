#pragma once
// The live progress line of orvexdm-get.
#include <cstdint>
#include <optional>
#include <string>

namespace orvex::cli {

// "  42.0%  1.3 MB / 3.0 MB  512.0 KB/s  ETA 00:04  8 conn"; without a size the percentage
// and the total are left out.
std::string progress_line(std::int64_t downloaded, std::optional<std::int64_t> size, double speed,
                          std::optional<double> eta, int connections);

}  // namespace orvex::cli
