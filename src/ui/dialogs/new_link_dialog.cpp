#include "ui/dialogs/new_link_dialog.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/texts.hpp"

namespace orvex::ui {

std::optional<NewLink> ask_new_link(QWidget* parent, const std::string& current_url) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("new_link_dialog"));
    dialog.setWindowTitle(text_of("refresh_link"));
    if (parent != nullptr) {
        dialog.setLayoutDirection(parent->layoutDirection());
    }
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(text_of("urls"), &dialog);
    auto* link = new QLineEdit(QString::fromStdString(current_url), &dialog);
    link->setObjectName(QStringLiteral("new_link"));
    link->setAccessibleName(text_of("urls"));
    label->setBuddy(link);
    auto* keep = new QCheckBox(label_of("keep_site_cookies"), &dialog);
    keep->setObjectName(QStringLiteral("keep_site_headers"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    layout->addWidget(label);
    layout->addWidget(link);
    layout->addWidget(keep);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.setMinimumWidth(480);

    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const std::string url = link->text().trimmed().toStdString();
    if (url.empty()) {
        return std::nullopt;
    }
    return NewLink{url, keep->isChecked()};
}

}  // namespace orvex::ui
