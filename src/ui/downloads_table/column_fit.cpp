#include "ui/downloads_table/column_fit.hpp"

#include <algorithm>

#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"

namespace orvex::ui {
namespace {

// Room a cell keeps beside its text: the style's focus margin on each side, plus a little air.
int cell_margins(const QTableView& view) {
    const int focus = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    return 2 * focus + 8;
}

int widest_status(const QTableView& view) {
    const QFontMetrics metrics = view.fontMetrics();
    int widest = 0;
    for (const Status status : kAllStatuses) {
        Item item;
        item.status = status;
        widest = std::max(widest, metrics.horizontalAdvance(Model::status_text(item)));
    }
    Item short_of_space;
    short_of_space.status = Status::paused;
    short_of_space.error = "space:";
    return std::max(widest, metrics.horizontalAdvance(Model::status_text(short_of_space)));
}

}  // namespace

void widen_columns_to_texts(QTableView& view) {
    // The stylesheet's fonts and paddings count only once the widgets are polished.
    view.ensurePolished();
    QHeaderView* header = view.horizontalHeader();
    header->ensurePolished();
    for (int column = col_name + 1; column < header->count(); ++column) {
        int needed = header->sectionSizeHint(column);
        if (column == col_status) {
            needed = std::max(needed, widest_status(view) + cell_margins(view));
        }
        if (header->sectionSize(column) < needed) {
            header->resizeSection(column, needed);
        }
    }
}

}  // namespace orvex::ui
