#pragma once
// One row per connection at work on a piece: its range and position in the size unit (the
// exact bytes in tool tips), speed and failed attempts; below, how many of them wait out a
// back-off. As wide as the panel gives it: no horizontal scroll bar.
#include <vector>

#include <QWidget>

#include "core/engine/piece_view.hpp"

class QLabel;
class QTableWidget;

namespace orvex::ui {

class ConnectionsView : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionsView(QWidget* parent = nullptr);

    // Shows the pieces that a connection holds (active or in back-off), in file order.
    void set_pieces(const std::vector<PieceView>& pieces);
    void retranslate();
    QTableWidget* table() const { return table_; }
    QLabel* backoff_label() const { return backoff_; }

  private:
    void set_cell(int row, int column, const QString& text, const QString& tip = {});
    // The fixed columns' widths for their headers and widest values in the current language.
    void size_columns();

    QTableWidget* table_ = nullptr;
    QLabel* backoff_ = nullptr;
    int backing_off_ = 0;
};

}  // namespace orvex::ui
