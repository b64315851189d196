#pragma once
// The failure of `add` when the link is already in the list.
#include <cstdint>
#include <stdexcept>

namespace orvex {

class DuplicateError : public std::runtime_error {
  public:
    explicit DuplicateError(std::int64_t existing)
        : std::runtime_error("duplicate"), existing_id(existing) {}
    std::int64_t existing_id;
};

}  // namespace orvex
