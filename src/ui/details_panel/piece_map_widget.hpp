#pragma once
// One bar over the whole file, each piece drawn by state. Byte 0 is on the left in every
// language, as on the downloads table's progress bar, so both grow the same way.
#include <QColor>
#include <QWidget>

#include "ui/details_panel/piece_map_geometry.hpp"

namespace orvex::ui {

// The colour of each kind of byte: the status colours of the downloads table.
QColor byte_kind_colour(ByteKind kind);

class PieceMapWidget : public QWidget {
    Q_OBJECT

  public:
    explicit PieceMapWidget(QWidget* parent = nullptr);

    void set_layout(PieceMapLayout layout);
    const PieceMapLayout& piece_layout() const { return layout_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PieceMapLayout layout_;
};

}  // namespace orvex::ui
