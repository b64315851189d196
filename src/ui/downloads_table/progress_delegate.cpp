#include "ui/downloads_table/progress_delegate.hpp"

#include <algorithm>
#include <string_view>

#include <QPainter>

#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"

namespace orvex::ui {
namespace {

constexpr int kInsetX = 6;
constexpr int kInsetY = 8;
constexpr qreal kRadius = 5.0;
constexpr int kMinFill = 8;
// Waiting downloads get a muted bar whatever their status colour.
constexpr std::string_view kWaitingFill = "#8a93a6";

QColor colour(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

QColor fill_colour(Status status) {
    if (status == Status::paused || status == Status::queued) {
        return colour(kWaitingFill);
    }
    return colour(status_color(status).value_or(theme::ACCENT));
}

}  // namespace

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->fillRect(option.rect, option.palette.highlight());
    }
    const Item item = index.data(Qt::UserRole).value<Item>();
    const int percent = index.data(Qt::DisplayRole).toInt();
    const QRect track = option.rect.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(128, 128, 128, 70));
    painter->drawRoundedRect(track, kRadius, kRadius);

    if (track.width() > 0 && percent > 0) {
        const int width = std::max(kMinFill, track.width() * percent / 100);
        painter->setBrush(fill_colour(item.status));
        // Item-view cells are never mirrored, so left is the screen's left in both directions.
        painter->drawRoundedRect(QRect(track.left(), track.top(), width, track.height()), kRadius,
                                 kRadius);
    }

    painter->setFont(option.font);
    painter->setPen(QColor(0xff, 0xff, 0xff));
    painter->drawText(track, Qt::AlignCenter, QString::number(percent) + u'%');
    painter->restore();
}

}  // namespace orvex::ui
