#include "ui/details_panel/speed_graph_widget.hpp"

#include <QPainter>
#include <QPainterPath>

#include "core/utils/format.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/status_colors.hpp"
#include "ui/details_panel/speed_graph_scale.hpp"

namespace orvex::ui {
namespace {

constexpr int kLabelWidth = 78;
constexpr int kMargin = 6;

QColor hex(std::string_view text) {
    return QColor(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

QString speed_label(double bps) {
    return ltr(QString::fromStdString(fmt_speed(bps)));
}

}  // namespace

SpeedGraphWidget::SpeedGraphWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 90);
}

void SpeedGraphWidget::set_samples(const std::deque<double>& samples, std::optional<double> limit) {
    samples_ = samples;
    limit_ = limit;
    update();
}

QSize SpeedGraphWidget::sizeHint() const {
    return {360, 140};
}

void SpeedGraphWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double top = axis_top(samples_, limit_);
    // The labels sit on the reading side; the plot takes the rest.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect plot =
        rtl ? QRect(kMargin, kMargin, width() - kLabelWidth - 2 * kMargin, height() - 2 * kMargin)
            : QRect(kLabelWidth + kMargin, kMargin, width() - kLabelWidth - 2 * kMargin,
                    height() - 2 * kMargin);
    if (plot.width() <= 0 || plot.height() <= 0) {
        return;
    }
    const QRect labels = rtl ? QRect(plot.right() + kMargin, 0, kLabelWidth, height())
                             : QRect(0, 0, kLabelWidth, height());

    QColor grid = palette().color(QPalette::WindowText);
    grid.setAlpha(40);
    painter.setPen(QPen(grid, 1));
    painter.drawRect(plot);
    const int middle = plot.top() + plot.height() / 2;
    painter.drawLine(plot.left(), middle, plot.right(), middle);

    QColor text = palette().color(QPalette::WindowText);
    text.setAlpha(170);
    painter.setPen(text);
    const Qt::Alignment side = rtl ? Qt::AlignLeft : Qt::AlignRight;
    const int line = fontMetrics().height();
    painter.drawText(QRect(labels.left(), plot.top() - line / 2, labels.width() - kMargin, line),
                     side | Qt::AlignVCenter, speed_label(top));
    painter.drawText(QRect(labels.left(), middle - line / 2, labels.width() - kMargin, line),
                     side | Qt::AlignVCenter, speed_label(top / 2));
    painter.drawText(QRect(labels.left(), plot.bottom() - line / 2, labels.width() - kMargin, line),
                     side | Qt::AlignVCenter, speed_label(0));

    const QPointF origin = plot.topLeft();
    if (limit_ && *limit_ > 0) {
        const double y = origin.y() + plot_y(*limit_, top, plot.height());
        painter.setPen(QPen(hex(*status_color(Status::error)), 1.5, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    const std::vector<PlotPoint> points = plot_points(samples_, top, plot.width(), plot.height());
    if (points.size() < 2) {
        return;
    }
    QPainterPath curve;
    curve.moveTo(origin + QPointF(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i) {
        curve.lineTo(origin + QPointF(points[i].x, points[i].y));
    }
    QPainterPath area = curve;
    area.lineTo(origin + QPointF(points.back().x, plot.height()));
    area.lineTo(origin + QPointF(points.front().x, plot.height()));
    area.closeSubpath();
    QColor fill = hex(theme::ACCENT);
    fill.setAlpha(50);
    painter.fillPath(area, fill);
    painter.setPen(QPen(hex(theme::ACCENT), 2));
    painter.drawPath(curve);
}

}  // namespace orvex::ui
