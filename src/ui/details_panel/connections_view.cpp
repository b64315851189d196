#include "ui/details_panel/connections_view.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/utils/format.hpp"
#include "ui/dialogs/texts.hpp"
#include "ui/downloads_table/ltr.hpp"

namespace orvex::ui {
namespace {

constexpr const char* kHeaderKeys[] = {"byte_range", "next_byte", "speed", "retries"};
// Room beside a cell's text (the item view's margins and focus frame).
constexpr int kCellPadding = 16;

QString number(std::int64_t n) {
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
    // Columns are fitted when rows come or go, and widened when a new text needs it, not fitted
    // on every change of a cell: that measures the text of every cell, which cost tens of
    // milliseconds per refresh with 32 connections.
    table_->horizontalHeader()->setStretchLastSection(true);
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
    table_->setAccessibleName(text_of("connections"));
    backoff_->setText(text_of("in_backoff") + QStringLiteral(": ") + QString::number(backing_off_));
}

void ConnectionsView::set_pieces(const std::vector<PieceView>& pieces) {
    const int rows_before = table_->rowCount();
    int row = 0;
    for (const PieceView& piece : pieces) {
        if (piece.state != PieceState::active && piece.state != PieceState::retrying) {
            continue;
        }
        if (row >= table_->rowCount()) {
            table_->insertRow(row);
        }
        _set_cell(row, 0, number(piece.start) + QStringLiteral(" \u2013 ") + number(piece.end));
        _set_cell(row, 1, number(piece.pos));
        _set_cell(row, 2, ltr(QString::fromStdString(fmt_speed(piece.speed))));
        _set_cell(row, 3, QString::number(piece.retries));
        ++row;
    }
    table_->setRowCount(row);
    if (row != rows_before) {
        table_->resizeColumnsToContents();
    }
    backing_off_ = pieces_backing_off(pieces);
    backoff_->setText(text_of("in_backoff") + QStringLiteral(": ") + QString::number(backing_off_));
}

void ConnectionsView::_set_cell(int row, int column, const QString& text) {
    QTableWidgetItem* cell = table_->item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignCenter);
        table_->setItem(row, column, cell);
    }
    if (cell->text() != text) {
        cell->setText(text);
        const int needed = table_->fontMetrics().horizontalAdvance(text) + kCellPadding;
        if (needed > table_->columnWidth(column)) {
            table_->setColumnWidth(column, needed);
        }
    }
}

}  // namespace orvex::ui
