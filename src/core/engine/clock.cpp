#include "core/engine/clock.hpp"

#include <chrono>

namespace orvex {

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace orvex
