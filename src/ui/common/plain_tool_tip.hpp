#pragma once
// Tool tips that show outside text (links, paths, server messages) as it is written.
#include <QString>

namespace orvex::ui {

// `text` as a tool tip that shows it literally, line breaks kept. Qt reads a tool tip as rich
// text whenever it looks like markup (Qt::mightBeRichText), so the text is escaped and wrapped in
// markup of our own. Empty text stays empty: no tool tip.
QString plain_tool_tip(const QString& text);

}  // namespace orvex::ui
