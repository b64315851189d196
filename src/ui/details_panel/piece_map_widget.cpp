#include "ui/details_panel/piece_map_widget.hpp"

#include <QPainter>

#include "ui/common/status_colors.hpp"

namespace orvex::ui {
namespace {

QColor hex(std::string_view text) {
    return QColor(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

QColor byte_kind_colour(ByteKind kind) {
    switch (kind) {
        case ByteKind::done:
            return hex(*status_color(Status::completed));
        case ByteKind::active:
            return hex(theme::ACCENT);
        case ByteKind::active_rest: {
            QColor rest = hex(theme::ACCENT);
            rest.setAlpha(90);
            return rest;
        }
        case ByteKind::failed:
            return hex(*status_color(Status::error));
        case ByteKind::missing:
        case ByteKind::none:
            break;
    }
    return QColor(128, 128, 128, 70);  // the progress bar's track
}

PieceMapWidget::PieceMapWidget(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(18);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PieceMapWidget::set_layout(PieceMapLayout layout) {
    if (layout.spans == layout_.spans && layout.total == layout_.total) {
        return;
    }
    layout_ = std::move(layout);
    update();
}

QSize PieceMapWidget::sizeHint() const {
    return {400, 22};
}

void PieceMapWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), byte_kind_colour(ByteKind::missing));
    const int width = rect().width();
    const std::vector<ByteKind> columns = pixel_columns(layout_, width);
    // Runs of equal columns are filled as one rectangle each.
    int run_start = 0;
    for (int x = 1; x <= width; ++x) {
        const auto at = [&](int i) { return columns[static_cast<std::size_t>(i)]; };
        if (x < width && at(x) == at(run_start)) {
            continue;
        }
        const ByteKind kind = at(run_start);
        if (kind != ByteKind::none && kind != ByteKind::missing) {
            painter.fillRect(QRect(run_start, 0, x - run_start, height()), byte_kind_colour(kind));
        }
        run_start = x;
    }
}

}  // namespace orvex::ui
