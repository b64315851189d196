#pragma once
// One row per connection at work on a piece: its byte range, position, speed and failed
// attempts; below, how many of them wait out a back-off.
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
    void _set_cell(int row, int column, const QString& text);

    QTableWidget* table_ = nullptr;
    QLabel* backoff_ = nullptr;
    int backing_off_ = 0;
};

}  // namespace orvex::ui
