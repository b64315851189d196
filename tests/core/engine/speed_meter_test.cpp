#include <gtest/gtest.h>

#include "core/engine/speed_meter.hpp"
#include "fake_monotonic_clock.hpp"

namespace orvex {
namespace {

using test::FakeMonotonicClock;
using namespace std::chrono_literals;

TEST(SpeedMeter, NeedsTwoSamplesHalfASecondApart) {
    FakeMonotonicClock clock;
    SpeedMeter meter(clock.fn());
    EXPECT_FALSE(meter.offer(0));
    clock.advance(0.3s);
    EXPECT_FALSE(meter.offer(3000));  // too soon: no sample
    clock.advance(0.2s);
    auto speed = meter.offer(5000);
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 10000.0);
}

TEST(SpeedMeter, WindowKeepsTwelveSamples) {
    FakeMonotonicClock clock;
    SpeedMeter meter(clock.fn());
    // 1000 B/s for 20 samples, then 5000 B/s: the window forgets the old rate.
    std::int64_t bytes = 0;
    meter.offer(bytes);
    for (int i = 0; i < 20; ++i) {
        clock.advance(1.0s);
        bytes += 1000;
        meter.offer(bytes);
    }
    std::optional<double> speed;
    for (int i = 0; i < 11; ++i) {
        clock.advance(1.0s);
        bytes += 5000;
        speed = meter.offer(bytes);
    }
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 5000.0);
    clock.advance(1.0s);
    speed = meter.offer(bytes);  // a stall: one second of nothing in an 11 s span
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 50000.0 / 11.0);
}

}  // namespace
}  // namespace orvex
