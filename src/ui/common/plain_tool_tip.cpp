#include "ui/common/plain_tool_tip.hpp"

#include <QTextDocument>

namespace orvex::ui {

QString plain_tool_tip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // Every space kept and no line wrapped, as a plain tool tip shows them.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace orvex::ui
