#include <gtest/gtest.h>

#include <chrono>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "core/engine/rate_limiter.hpp"
#include "fake_monotonic_clock.hpp"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::FakeMonotonicClock;

TEST(RateLimiter, UnlimitedNeverWaits) {
    FakeMonotonicClock clock;
    RateLimiter limiter(0, clock.fn());
    EXPECT_EQ(limiter.reserve(1 << 30).count(), 0.0);
    limiter.set_rate(-5);
    EXPECT_EQ(limiter.rate(), 0);
    EXPECT_EQ(limiter.reserve(1 << 30).count(), 0.0);
}

TEST(RateLimiter, SimultaneousCallersQueueBehindTheDebt) {
    FakeMonotonicClock clock;
    RateLimiter limiter(65536, clock.fn());
    EXPECT_DOUBLE_EQ(limiter.reserve(65536).count(), 1.0);
    EXPECT_DOUBLE_EQ(limiter.reserve(65536).count(), 2.0);
}

TEST(RateLimiter, BucketHoldsAtMostABurstAfterAnIdleSpell) {
    // A full second's worth after a pause would pass twice the limit in the next second.
    FakeMonotonicClock clock;
    RateLimiter limiter(100000, clock.fn());
    clock.advance(60.0s);
    EXPECT_EQ(limiter.reserve(2000).count(), 0.0);  // kLimiterBurst's worth, not 60 s worth
    EXPECT_DOUBLE_EQ(limiter.reserve(5000).count(), 0.05);
}

TEST(RateLimiter, FirstCallAfterALimitIsSetStartsFromABurst) {
    FakeMonotonicClock clock;
    RateLimiter limiter(0, clock.fn());
    clock.advance(10.0s);
    EXPECT_EQ(limiter.reserve(123).count(), 0.0);  // unlimited: the refill time does not move
    limiter.set_rate(100000.9);
    EXPECT_EQ(limiter.rate(), 100000);
    EXPECT_EQ(limiter.reserve(2000).count(), 0.0);
    EXPECT_DOUBLE_EQ(limiter.reserve(50000).count(), 0.5);
}

TEST(RateLimiter, LongRunPassesAtMostTheRatePlusOneBurst) {
    FakeMonotonicClock clock;
    const std::int64_t rate = 100000;
    RateLimiter limiter(rate, clock.fn());
    clock.advance(5.0s);
    const double begin = clock.now();
    std::int64_t passed = 0;
    // A greedy caller that always sleeps exactly as long as told.
    while (clock.now() - begin < 20.0) {
        const Seconds wait = limiter.reserve(65536);
        clock.advance(wait);
        passed += 65536;
    }
    const double span = clock.now() - begin;
    const auto burst = static_cast<std::int64_t>(rate * kLimiterBurst.count());
    EXPECT_LE(passed, static_cast<std::int64_t>(rate * span) + burst + 65536);
    EXPECT_GE(passed, static_cast<std::int64_t>(rate * span) - 65536);
}

TEST(RateLimiter, ReceiveBuffersShareABurstAmongTheConnections) {
    struct Case {
        std::int64_t rate;
        int connections;
        std::size_t buffer;
    };
    const Case cases[] = {
        {0, 8, 0},              // unlimited: the client's own buffers
        {256 * 1024, 1, 5242},  // 2% of a second's worth
        {256 * 1024, 2, 2621},  // shared by the connections
        {100, 32, 1},           // below curl's minimum: the client raises it
        {1 << 30, 8, 2684354},  // above the client's own: the client lowers it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limited_receive_buffer(c.rate, c.connections), c.buffer)
            << c.rate << " " << c.connections;
    }
}

TEST(RateLimiter, AcquireOnALoopPassesAndCanBeCancelled) {
    asio::io_context loop;
    RateLimiter limiter(1);  // one byte per second: a large block owes hours
    bool unlimited_done = false;
    std::exception_ptr outcome;
    bool limited_done = false;
    RateLimiter open(0);
    asio::co_spawn(loop, open.acquire(1 << 20), [&](std::exception_ptr e) { unlimited_done = !e; });
    asio::cancellation_signal cancel;
    asio::co_spawn(loop, limiter.acquire(1 << 20),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
                       limited_done = true;
                       outcome = e;
                   }));
    loop.poll();
    EXPECT_TRUE(unlimited_done);
    EXPECT_FALSE(limited_done);
    cancel.emit(asio::cancellation_type::terminal);
    loop.run();
    ASSERT_TRUE(limited_done);
    ASSERT_TRUE(outcome);
    try {
        std::rethrow_exception(outcome);
    } catch (const asio::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
}

}  // namespace
}  // namespace orvex
