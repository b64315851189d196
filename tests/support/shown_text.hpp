#pragma once
// The text a label or a tool tip shows for a string, the way Qt decides it: rendered as rich text
// when Qt::mightBeRichText says it may be markup, else the string itself.
#include <QString>
#include <QTextDocument>

namespace orvex::test {

inline QString shown_text(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

}  // namespace orvex::test
