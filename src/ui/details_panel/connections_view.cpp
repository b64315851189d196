#include "ui/details_panel/connections_view.hpp"

#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/utils/format.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/texts.hpp"
#include "ui/details_panel/byte_range_text.hpp"

namespace orvex::ui {
namespace {

constexpr const char* kHeaderKeys[] = {"byte_range", "next_byte", "speed", "retries"};
// Room beside a cell's text (the item view's margins and focus frame).
constexpr int kCellPadding = 16;
// The widest texts the position and speed columns take, to size them once.
constexpr const char* kWidestSize = "1023.999 MB";
constexpr const char* kWidestSpeed = "1023.9 MB/s";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString bytes_of(std::int64_t n) {
    return ltr(QString::number(n));
}

}  // namespace

ConnectionsView::ConnectionsView(QWidget* parent) : QWidget(parent) {
    table_ = new QTableWidget(0, 4);
    table_->setObjectName(QStringLiteral("connections"));
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    // The panel's stretch factors share its width out, not the columns' texts.
    table_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    table_->verticalHeader()->setDefaultSectionSize(24);
    // The columns share the panel's width: the range takes what the others leave, and the
    // others are sized once per language for their header and their widest value, never by
    // measuring every cell (tens of milliseconds per refresh with 32 connections).
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    backoff_ = new QLabel;
    backoff_->setObjectName(QStringLiteral("hint"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 1);
    layout->addWidget(backoff_);
    retranslate();
}

void ConnectionsView::retranslate() {
    QStringList headers;
    for (const char* key : kHeaderKeys) {
        headers << text_of(key);
    }
    table_->setHorizontalHeaderLabels(headers);
    size_columns();
    table_->setAccessibleName(text_of("connections"));
    backoff_->setText(text_of("in_backoff") + QStringLiteral(": ") + QString::number(backing_off_));
}

void ConnectionsView::set_pieces(const std::vector<PieceView>& pieces) {
    int row = 0;
    for (const PieceView& piece : pieces) {
        if (piece.state != PieceState::active && piece.state != PieceState::retrying) {
            continue;
        }
        if (row >= table_->rowCount()) {
            table_->insertRow(row);
        }
        // Ranges and positions in size units; the exact bytes in the tool tips. The range's end
        // is the first byte past it, so that neighbouring pieces meet on one figure.
        const std::int64_t end = piece.end + 1;
        set_cell(row, 0, ltr(qs(range_text(piece.start, end))),
                 bytes_of(piece.start) + QStringLiteral(" \u2013 ") + bytes_of(piece.end));
        set_cell(row, 1, ltr(qs(position_text(piece.pos, piece.start, end))), bytes_of(piece.pos));
        set_cell(row, 2, ltr(QString::fromStdString(fmt_speed(piece.speed))));
        set_cell(row, 3, QString::number(piece.retries));
        ++row;
    }
    table_->setRowCount(row);
    backing_off_ = pieces_backing_off(pieces);
    backoff_->setText(text_of("in_backoff") + QStringLiteral(": ") + QString::number(backing_off_));
}

void ConnectionsView::set_cell(int row, int column, const QString& text, const QString& tip) {
    QTableWidgetItem* cell = table_->item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, column, cell);
    }
    if (cell->text() != text) {
        cell->setText(text);
        cell->setToolTip(tip);
    }
}

void ConnectionsView::size_columns() {
    table_->ensurePolished();
    QHeaderView* header = table_->horizontalHeader();
    header->ensurePolished();
    const QFontMetrics metrics = table_->fontMetrics();
    const int widest[] = {0, metrics.horizontalAdvance(ltr(QString::fromLatin1(kWidestSize))),
                          metrics.horizontalAdvance(ltr(QString::fromLatin1(kWidestSpeed))), 0};
    for (int column = 1; column < header->count(); ++column) {
        header->resizeSection(
            column, std::max(header->sectionSizeHint(column), widest[column] + kCellPadding));
    }
}

}  // namespace orvex::ui
