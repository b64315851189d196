#pragma once
// The failure of a caller that waited too long for work handed to the engine thread; the work
// itself goes on to its end there.
#include <stdexcept>

namespace orvex {

class TimeoutError : public std::runtime_error {
  public:
    TimeoutError() : std::runtime_error("timed out") {}
};

}  // namespace orvex
