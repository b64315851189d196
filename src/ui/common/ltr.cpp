/*
 * Prefixes text with the left-to-right mark, leaving empty text empty.
 */
#include "ui/common/ltr.hpp"

namespace orvex::ui {

QString ltr(const QString& text) {
    if (text.isEmpty()) {
        return text;
    }
    return QChar(LRM) + text;
}

}  // namespace orvex::ui
