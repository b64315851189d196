#include "ui/downloads_table/progress_delegate.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <QPainter>
#include <QPainterPath>

#include "ui/common/status_colors.hpp"
#include "ui/downloads_table/contrast.hpp"
#include "ui/downloads_table/model.hpp"
#include "ui/theme/theme.hpp"

namespace orvex::ui {
namespace {

constexpr int kInsetX = 6;
constexpr int kInsetY = 8;
constexpr qreal kRadius = 5.0;
constexpr int kMinFill = 8;
const QColor kTrack(128, 128, 128, 70);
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

// What the view painted behind the cell: the selection, or the row's base colour.
QColor cell_background(const QStyleOptionViewItem& option) {
    if (option.state.testFlag(QStyle::State_Selected)) {
        return option.palette.color(QPalette::Highlight);
    }
    const bool alternate = option.features.testFlag(QStyleOptionViewItem::Alternate);
    return option.palette.color(alternate ? QPalette::AlternateBase : QPalette::Base);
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
    QPainterPath track_shape;
    track_shape.addRoundedRect(track, kRadius, kRadius);
    painter->fillPath(track_shape, kTrack);

    QPainterPath fill_shape;
    const QColor fill = fill_colour(item.status);
    if (track.width() > 0 && percent > 0) {
        const int width = std::max(kMinFill, track.width() * percent / 100);
        // Item-view cells are never mirrored, so left is the screen's left in both directions.
        fill_shape.addRoundedRect(QRect(track.left(), track.top(), width, track.height()), kRadius,
                                  kRadius);
        painter->fillPath(fill_shape, fill);
    }

    // The text is drawn twice, clipped to the fill and to the rest of the track, each time in
    // the colour that reads on what lies behind it there.
    const QString text = QString::number(percent) + u'%';
    painter->setFont(option.font);
    const QColor on_track = readable_on(composite(kTrack, cell_background(option)));
    const std::pair<QPainterPath, QColor> parts[] = {
        {track_shape.subtracted(fill_shape), on_track},
        {fill_shape, readable_on(fill)},
    };
    for (const auto& [shape, colour] : parts) {
        if (shape.isEmpty()) {
            continue;
        }
        painter->setClipPath(shape);
        painter->setPen(colour);
        painter->drawText(track, Qt::AlignCenter, text);
    }
    painter->restore();
}

}  // namespace orvex::ui
