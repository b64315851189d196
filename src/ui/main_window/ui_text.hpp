#pragma once
// Small bridges from the program's UTF-8 texts and settings to Qt's strings.
#include <string>
#include <string_view>

#include <QString>

#include "core/manager/manager.hpp"

namespace orvex::ui {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline bool setting_bool(const Manager& manager, const std::string& key) {
    const auto value = manager.setting(key);
    return value.is_boolean() && value.get<bool>();
}

inline std::string setting_text(const Manager& manager, const std::string& key) {
    const auto value = manager.setting(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace orvex::ui
