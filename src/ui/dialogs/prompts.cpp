#include "ui/dialogs/prompts.hpp"

#include <QMessageBox>

namespace orvex::ui {
namespace {

QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (parent != nullptr) {
        box.setLayoutDirection(parent->layoutDirection());
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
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
        return show(parent, QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    return p;
}

}  // namespace orvex::ui
