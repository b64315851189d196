#pragma once
// The speed graph's numbers: the last 120 s of speed samples, the height of its axis, and where
// a sample lands in a plot of a given size. Plain data, testable without paint.
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace orvex::ui {

// One sample per window refresh (every 500 ms): 240 cover the last 120 s.
inline constexpr std::size_t kSpeedSamples = 240;

// The most recent samples, oldest first, at most kSpeedSamples of them.
class SpeedHistory {
  public:
    void push(double bytes_per_second);
    const std::deque<double>& samples() const { return samples_; }

  private:
    std::deque<double> samples_;
};

// The top of the axis: the smallest 1, 2 or 5 times a power of ten, times a power of 1024
// (so that fmt_speed writes it as a round number of its unit), that holds the highest sample
// and the limit; 1 KiB/s when both are 0.
double axis_top(const std::deque<double>& samples, std::optional<double> limit);

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

// Where each sample lands in a plot `width` x `height` (y grows downwards): the newest sample
// at the right edge, one step of width / (kSpeedSamples - 1) per sample back in time, 0 on
// the bottom edge and `top` on the top edge; values above `top` stay on the top edge.
std::vector<PlotPoint> plot_points(const std::deque<double>& samples, double top, double width,
                                   double height);

// The height of a value in the plot: as plot_points' y.
double plot_y(double value, double top, double height);

}  // namespace orvex::ui
