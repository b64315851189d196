#include "manager/item.hpp"

#include <algorithm>

namespace orvex {

double Item::progress() const {
    if (status == Status::completed) {
        return 1.0;
    }
    if (size && *size != 0) {
        return std::min(1.0, static_cast<double>(downloaded) / static_cast<double>(*size));
    }
    return 0.0;
}

}  // namespace orvex
