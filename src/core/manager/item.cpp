/*
 * Lookups into a shared JSON value that never throw, an item's progress fraction, and the per-item
 * speed limit read from and written into `extra`.
 */
#include "core/manager/item.hpp"

#include <algorithm>
#include <cstdint>

namespace orvex {

const nlohmann::json& SharedJson::operator[](const std::string& key) const {
    // The static null lets the returned reference outlive the call.
    static const nlohmann::json kNullValue;
    if (!value_->is_object()) {
        return kNullValue;
    }
    auto it = value_->find(key);
    return it == value_->end() ? kNullValue : *it;
}

const std::shared_ptr<const nlohmann::json>& SharedJson::empty_object() {
    static const auto kEmpty = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    return kEmpty;
}

double Item::progress() const {
    if (status == Status::completed) {
        return 1.0;
    }
    if (size && *size != 0) {
        // Clamped, so 1500 bytes of a 1000-byte size gives 1.0, not 1.5.
        return std::min(1.0, static_cast<double>(downloaded) / static_cast<double>(*size));
    }
    return 0.0;
}

std::int64_t speed_limit_of(const Item& item) {
    const nlohmann::json& value = item.extra["speed_limit"];
    // Unsigned is checked first so a value above INT64_MAX is capped rather than wrapped; a
    // negative integer becomes 0, and floats or text give 0.
    if (value.is_number_unsigned()) {
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), INT64_MAX));
    }
    if (value.is_number_integer()) {
        return std::max<std::int64_t>(value.get<std::int64_t>(), 0);
    }
    return 0;
}

nlohmann::json with_speed_limit(nlohmann::json extra, std::int64_t rate) {
    if (!extra.is_object()) {
        extra = nlohmann::json::object();
    }
    if (rate > 0) {
        extra["speed_limit"] = rate;
    } else {
        extra.erase("speed_limit");
    }
    return extra;
}

}  // namespace orvex
