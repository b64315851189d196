#pragma once
// Keeps numbers, units and dates in reading order inside right-to-left text.
#include <QString>

namespace orvex::ui {

// U+200E LEFT-TO-RIGHT MARK.
inline constexpr char16_t LRM = u'\u200E';

// `text` with LRM in front; the empty text unchanged.
QString ltr(const QString& text);

}  // namespace orvex::ui
