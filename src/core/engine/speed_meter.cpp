#include "core/engine/speed_meter.hpp"

namespace orvex {

namespace {
constexpr std::size_t kMaxSamples = 12;
constexpr double kMinGap = 0.5;
}  // namespace

std::optional<double> SpeedMeter::offer(std::int64_t received) {
    const double now = clock_();
    if (!samples_.empty() && now - samples_.back().first < kMinGap) {
        return std::nullopt;
    }
    samples_.emplace_back(now, received);
    if (samples_.size() > kMaxSamples) {
        samples_.pop_front();
    }
    const auto& [t0, b0] = samples_.front();
    const auto& [t1, b1] = samples_.back();
    if (samples_.size() < 2 || t1 <= t0) {
        return std::nullopt;
    }
    return static_cast<double>(b1 - b0) / (t1 - t0);
}

}  // namespace orvex
