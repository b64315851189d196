#include "core/engine/rate_limiter.hpp"

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cmath>

namespace orvex {

std::size_t limited_receive_buffer(std::int64_t rate, int connections) {
    if (rate <= 0) {
        return 0;
    }
    const double share =
        static_cast<double>(rate) * kLimiterBurst.count() / std::max(connections, 1);
    return static_cast<std::size_t>(std::max(share, 1.0));
}

RateLimiter::RateLimiter(std::int64_t rate, MonotonicClock clock)
    : rate_(std::max<std::int64_t>(0, rate)), clock_(std::move(clock)), last_refill_(clock_()) {}

void RateLimiter::set_rate(double rate) {
    const double whole = std::trunc(rate);
    rate_.store(whole > 0 ? static_cast<std::int64_t>(whole) : 0, std::memory_order_relaxed);
}

Seconds RateLimiter::reserve(std::int64_t n) {
    const std::int64_t rate = rate_.load(std::memory_order_relaxed);
    if (rate <= 0) {
        return Seconds::zero();
    }
    const double now = clock_();
    const auto r = static_cast<double>(rate);
    allowance_ = std::min(allowance_ + (now - last_refill_) * r, r * kLimiterBurst.count());
    last_refill_ = now;
    allowance_ -= static_cast<double>(n);
    // The debt stays booked: the next refill makes up for the time this caller waits.
    return Seconds(allowance_ < 0 ? -allowance_ / r : 0.0);
}

asio::awaitable<void> RateLimiter::acquire(std::int64_t n) {
    const Seconds wait = reserve(n);
    if (wait <= Seconds::zero()) {
        co_return;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace orvex
