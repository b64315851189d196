/*
 * Builds the sign-in box on the stack and runs it modally. It shows the file name as plain text, a
 * user field filled from the caller, a masked password field and OK and Cancel. exec() blocks
 * until the user answers, and only an accepted box with a non-blank user name gives an answer.
 */
#include "ui/dialogs/sign_in_dialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/texts.hpp"

namespace orvex::ui {

std::optional<SignInAnswer> ask_sign_in(QWidget* parent, const std::string& file_name,
                                        const std::string& user) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("sign_in_dialog"));
    dialog.setWindowTitle(text_of("sign_in_title"));
    if (parent != nullptr) {
        // Takes the parent's text direction so the box reads the same way as the window it came
        // from; with no parent, Qt's default direction stays.
        dialog.setLayoutDirection(parent->layoutDirection());
    }
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(
        text_of("sign_in_msg") + QLatin1Char('\n') + QString::fromStdString(file_name), &dialog);
    message->setTextFormat(Qt::PlainText);  // a server chose the name
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* form = new QFormLayout;
    auto* user_edit = new QLineEdit(QString::fromStdString(user), &dialog);
    user_edit->setObjectName(QStringLiteral("sign_in_user"));
    form->addRow(label_of("user_name"), user_edit);
    auto* password_edit = new QLineEdit(&dialog);
    password_edit->setObjectName(QStringLiteral("sign_in_password"));
    password_edit->setEchoMode(QLineEdit::Password);
    form->addRow(label_of("password"), password_edit);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.setMinimumWidth(420);
    (user.empty() ? user_edit : password_edit)->setFocus();

    // Cancel, Escape and closing the window all end here with no answer.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Only the name is trimmed, so a name of spaces alone counts as empty and gives no answer, as
    // Cancel does; the password is returned exactly as typed, spaces included.
    const std::string name = user_edit->text().trimmed().toStdString();
    if (name.empty()) {
        return std::nullopt;
    }
    return SignInAnswer{name, password_edit->text().toStdString()};
}

}  // namespace orvex::ui
