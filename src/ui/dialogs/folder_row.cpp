#include "ui/dialogs/folder_row.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui/common/texts.hpp"

namespace orvex::ui {

FolderRow::FolderRow(const QString& text, QString chooser_title, QWidget* parent)
    : QWidget(parent),
      chooser_title_(std::move(chooser_title)),
      edit_(new QLineEdit(text, this)),
      browse_(new QPushButton(label_of("browse"), this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edit_, 1);
    row->addWidget(browse_);
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
}

QString FolderRow::text() const {
    return edit_->text();
}

void FolderRow::browse() {
    const QString chosen = QFileDialog::getExistingDirectory(this, chooser_title_, edit_->text());
    if (!chosen.isEmpty()) {
        edit_->setText(chosen);
    }
}

}  // namespace orvex::ui
