#include "core/manager/item.hpp"

#include <algorithm>

namespace orvex {

const nlohmann::json& SharedJson::operator[](const std::string& key) const {
    static const nlohmann::json null_value;
    if (!value_->is_object()) {
        return null_value;
    }
    auto it = value_->find(key);
    return it == value_->end() ? null_value : *it;
}

const std::shared_ptr<const nlohmann::json>& SharedJson::empty_object() {
    static const auto empty = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    return empty;
}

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
