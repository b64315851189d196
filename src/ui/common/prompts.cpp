/*
 * Builds the default Prompts, whose four functions each show a modal QMessageBox and block until
 * it is answered. Every box goes through run, which forces plain text and copies the parent's
 * layout direction. The opt-out variant adds a check box whose state it reports beside the answer.
 */
#include "ui/common/prompts.hpp"

#include <QCheckBox>
#include <QMessageBox>

namespace orvex::ui {
namespace {

// Runs `box` in its parent's layout direction, its text as plain text.
QMessageBox::StandardButton run(QMessageBox& box, QWidget* parent) {
    box.setTextFormat(Qt::PlainText);
    // With no parent, the box keeps the application's default direction.
    if (parent != nullptr) {
        box.setLayoutDirection(parent->layoutDirection());
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    return run(box, parent);
}

}  // namespace

Prompts Prompts::message_boxes() {
    Prompts p;
    p.warning = [](QWidget* parent, const QString& title, const QString& text) {
        show(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
    };
    p.information = [](QWidget* parent, const QString& title, const QString& text) {
        show(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
    };
    p.question = [](QWidget* parent, const QString& title, const QString& text) {
        // Any result other than Yes, including No, counts as false.
        return show(parent, QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    p.question_with_opt_out = [](QWidget* parent, const QString& title, const QString& text,
                                 const QString& opt_out) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // The box owns the check box as its parent, and the check box is read after exec while the
        // box still lives.
        auto* check = new QCheckBox(opt_out, &box);
        box.setCheckBox(check);
        const bool yes = run(box, parent) == QMessageBox::Yes;
        return Answer{yes, check->isChecked()};
    };
    return p;
}

}  // namespace orvex::ui
