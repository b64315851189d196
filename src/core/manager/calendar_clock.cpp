#include "core/manager/calendar_clock.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace orvex {
namespace {

class SystemClock final : public Clock {
  public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    std::tm local(double epoch) const override {
        const auto t = static_cast<std::time_t>(std::floor(epoch));
        std::tm out{};
        localtime_r(&t, &out);
        return out;
    }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    static const auto kClock = std::make_shared<const SystemClock>();
    return kClock;
}

std::string date_key(const std::tm& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string date_time_text(const std::tm& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace orvex
