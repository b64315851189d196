#include "ui/main_window/shortcuts_dialog.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/common/texts.hpp"
#include "ui/main_window/shortcuts.hpp"

namespace orvex::ui {

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shortcuts_dialog"));
    setWindowTitle(text_of("shortcuts"));
    if (parent != nullptr) {
        setLayoutDirection(parent->layoutDirection());
    }
    const auto& entries = shortcuts();
    table_ = new QTableWidget(static_cast<int>(entries.size()), 2, this);
    table_->setAccessibleName(text_of("shortcuts"));
    table_->setHorizontalHeaderLabels({text_of("shortcut_keys"), text_of("shortcut_action")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setShowGrid(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const Shortcut& entry = entries[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(keys_text(entry.keys)));
        table_->setItem(row, 1, new QTableWidgetItem(text_of(entry.action)));
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(label_of("close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    // Every row without a scroll bar.
    const int rows_height = table_->verticalHeader()->length() +
                            table_->horizontalHeader()->height() + 2 * table_->frameWidth();
    table_->setMinimumHeight(rows_height);
    resize(std::max(460, table_->horizontalHeader()->length() + 60), sizeHint().height());
}

}  // namespace orvex::ui
