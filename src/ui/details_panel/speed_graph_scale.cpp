#include "ui/details_panel/speed_graph_scale.hpp"

#include <algorithm>

namespace orvex::ui {

void SpeedHistory::push(double bytes_per_second) {
    samples_.push_back(std::max(bytes_per_second, 0.0));
    while (samples_.size() > kSpeedSamples) {
        samples_.pop_front();
    }
}

double axis_top(const std::deque<double>& samples, std::optional<double> limit) {
    double peak = limit.value_or(0.0);
    for (const double sample : samples) {
        peak = std::max(peak, sample);
    }
    double unit = 1024.0;
    while (peak > unit * 1000.0) {
        unit *= 1024.0;
    }
    for (double decade = 1.0;; decade *= 10.0) {
        for (const double step : {1.0, 2.0, 5.0}) {
            if (unit * step * decade >= peak) {
                return unit * step * decade;
            }
        }
    }
}

double plot_y(double value, double top, double height) {
    const double share = top > 0.0 ? std::clamp(value / top, 0.0, 1.0) : 0.0;
    return height - share * height;
}

std::vector<PlotPoint> plot_points(const std::deque<double>& samples, double top, double width,
                                   double height) {
    std::vector<PlotPoint> points;
    points.reserve(samples.size());
    const double step = width / static_cast<double>(kSpeedSamples - 1);
    const std::size_t count = samples.size();
    for (std::size_t i = 0; i < count; ++i) {
        const double back = static_cast<double>(count - 1 - i);
        points.push_back({width - back * step, plot_y(samples[i], top, height)});
    }
    return points;
}

}  // namespace orvex::ui
