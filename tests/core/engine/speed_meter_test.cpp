#include <gtest/gtest.h>

#include "core/engine/speed_meter.hpp"
#include "fake_clock.hpp"

namespace orvex {
namespace {

using test::FakeClock;

TEST(SpeedMeter, NeedsTwoSamplesHalfASecondApart) {
    FakeClock clock;
    SpeedMeter meter(clock.fn());
    EXPECT_FALSE(meter.offer(0));
    clock.advance(0.3);
    EXPECT_FALSE(meter.offer(3000));  // too soon: no sample
    clock.advance(0.2);
    auto speed = meter.offer(5000);
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 10000.0);
}

TEST(SpeedMeter, WindowKeepsTwelveSamples) {
    FakeClock clock;
    SpeedMeter meter(clock.fn());
    // 1000 B/s for 20 samples, then 5000 B/s: the window forgets the old rate.
    std::int64_t bytes = 0;
    meter.offer(bytes);
    for (int i = 0; i < 20; ++i) {
        clock.advance(1.0);
        bytes += 1000;
        meter.offer(bytes);
    }
    std::optional<double> speed;
    for (int i = 0; i < 11; ++i) {
        clock.advance(1.0);
        bytes += 5000;
        speed = meter.offer(bytes);
    }
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 5000.0);
    clock.advance(1.0);
    speed = meter.offer(bytes);  // a stall: one second of nothing in an 11 s span
    ASSERT_TRUE(speed);
    EXPECT_DOUBLE_EQ(*speed, 50000.0 / 11.0);
}

}  // namespace
}  // namespace orvex
