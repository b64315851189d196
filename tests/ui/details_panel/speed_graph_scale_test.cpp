// The speed graph's scale: the axis top, where samples land, and the 120 s history.
#include "ui/details_panel/speed_graph_scale.hpp"

#include <gtest/gtest.h>

namespace orvex::ui {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;

TEST(SpeedGraphScale, AxisTopIsARoundSpeedAboveTheSamplesAndTheLimit) {
    struct Case {
        std::deque<double> samples;
        std::optional<double> limit;
        double top;
    };
    const Case cases[] = {
        {{}, std::nullopt, kKiB},
        {{0.0, 0.0}, std::nullopt, kKiB},
        {{500.0}, std::nullopt, kKiB},
        {{1500.0}, std::nullopt, 2 * kKiB},
        {{3000.0, 100.0}, std::nullopt, 5 * kKiB},
        {{11 * kKiB}, std::nullopt, 20 * kKiB},
        {{800 * kKiB}, std::nullopt, 1000 * kKiB},
        {{1000 * kKiB + 1}, std::nullopt, kMiB},  // the next unit, not 2000 KB
        {{1.5 * kMiB}, std::nullopt, 2 * kMiB},
        {{kMiB}, 3 * kMiB, 5 * kMiB},  // the limit line stays inside the plot
        {{}, 512 * kKiB, 1000 * kKiB},
        {{3 * 1024 * kMiB}, std::nullopt, 5 * 1024 * kMiB},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(axis_top(c.samples, c.limit), c.top)
            << (c.samples.empty() ? 0.0 : c.samples.front()) << " limit " << c.limit.value_or(0.0);
    }
}

TEST(SpeedGraphScale, SamplesLandFromTheRightEdgeBackwards) {
    const double step = 1.0;  // a plot 239 px wide: one pixel per sample
    const std::deque<double> samples = {0.0, 500.0, 1000.0, 4000.0};
    const std::vector<PlotPoint> points = plot_points(samples, 1000.0, 239.0, 100.0);
    ASSERT_EQ(points.size(), 4u);
    const double xs[] = {239.0 - 3 * step, 239.0 - 2 * step, 239.0 - step, 239.0};
    const double ys[] = {100.0, 50.0, 0.0, 0.0};  // above the top: held at the top edge
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, xs[i]) << i;
        EXPECT_DOUBLE_EQ(points[i].y, ys[i]) << i;
    }
    // A full history spans the whole width.
    std::deque<double> full(kSpeedSamples, 1.0);
    const std::vector<PlotPoint> whole = plot_points(full, 2.0, 478.0, 10.0);
    EXPECT_DOUBLE_EQ(whole.front().x, 0.0);
    EXPECT_DOUBLE_EQ(whole.back().x, 478.0);
    EXPECT_DOUBLE_EQ(whole.front().y, 5.0);
}

TEST(SpeedGraphScale, HistoryKeepsTheLast120Seconds) {
    SpeedHistory history;
    for (int i = 0; i < 300; ++i) {
        history.push(i);
    }
    ASSERT_EQ(history.samples().size(), kSpeedSamples);
    EXPECT_EQ(kSpeedSamples, 240u);  // one sample per 500 ms refresh
    EXPECT_DOUBLE_EQ(history.samples().front(), 60.0);
    EXPECT_DOUBLE_EQ(history.samples().back(), 299.0);
    history.push(-5.0);
    EXPECT_DOUBLE_EQ(history.samples().back(), 0.0);
}

}  // namespace
}  // namespace orvex::ui
