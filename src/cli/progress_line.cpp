#include "cli/progress_line.hpp"

#include <cstdio>

#include "core/utils/format.hpp"

namespace orvex::cli {

std::string progress_line(std::int64_t downloaded, std::optional<std::int64_t> size, double speed,
                          std::optional<double> eta, int connections) {
    std::string line;
    if (size && *size > 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%5.1f%%  ",
                      100.0 * static_cast<double>(downloaded) / static_cast<double>(*size));
        line += percent;
        line += fmt_size(static_cast<double>(downloaded)) + " / " +
                fmt_size(static_cast<double>(*size));
    } else {
        line += fmt_size(static_cast<double>(downloaded));
    }
    line += "  " + fmt_speed(speed) + "  ETA " + fmt_eta(eta) + "  " + std::to_string(connections) +
            " conn";
    return line;
}

}  // namespace orvex::cli
