#pragma once
// Token bucket shared by every job of a manager: all callers together pass at most `rate` bytes
// per second, after an initial burst of at most kLimiterBurst's worth.
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/engine/clock.hpp"

namespace orvex {

// What the bucket holds at most: a limit holds from the first second, also after an idle spell.
inline constexpr Seconds kLimiterBurst{0.02};

// The receive buffer for one of `connections` transfers under a limit of `rate` bytes per second
// (0 when unlimited: the client's own). Bytes reach the limiter only once received, a buffer at a
// time per connection, so all connections together take at most about kLimiterBurst's worth
// before the limiter pauses them.
std::size_t limited_receive_buffer(std::int64_t rate, int connections);

class RateLimiter {
  public:
    explicit RateLimiter(std::int64_t rate = 0, MonotonicClock clock = steady_seconds);

    // Safe from any thread; `acquire` reads the rate once per call.
    void set_rate(double rate);
    std::int64_t rate() const { return rate_.load(std::memory_order_relaxed); }

    // Books `n` bytes against the bucket and returns how long the caller has to wait before they
    // may pass (zero when unlimited or covered by the allowance).
    Seconds reserve(std::int64_t n);

    // Returns once `n` bytes may pass. Runs on the loop that owns the limiter.
    asio::awaitable<void> acquire(std::int64_t n);

  private:
    std::atomic<std::int64_t> rate_;
    MonotonicClock clock_;
    double allowance_ = 0.0;
    double last_refill_;
};

}  // namespace orvex
