#pragma once
// Paints the downloads table's progress column as a rounded bar with the percent on it.
#include <QStyledItemDelegate>

namespace orvex::ui {

class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A grey track inset 6 px left and right and 8 px top and bottom, a fill in the status's
    // colour growing from the track's left edge (in right-to-left layouts too) and at least
    // 8 px wide once above 0%, and the percent in black or white, chosen apart for the part
    // over the fill and the part over the track so that each reads at 4.5:1 or more. No focus
    // frame.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

}  // namespace orvex::ui
