#pragma once
// Column widths that hold their texts: a header or a status that does not fit would be cut or
// wrapped, and the longest of them differ by language.
class QTableView;

namespace orvex::ui {

// Widens each column of the downloads table, except the stretching name column, to its header
// text in the current language, and the status column also to its longest status text. A column
// that is wide enough keeps its width.
void widen_columns_to_texts(QTableView& view);

}  // namespace orvex::ui
