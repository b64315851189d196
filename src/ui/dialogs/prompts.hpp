#pragma once
// The message boxes a dialog shows, as replaceable functions, so that tests answer them instead
// of a user. Every text is shown as plain text: links, titles and error messages come from
// outside and must never be read as markup.
#include <functional>

#include <QString>

class QWidget;

namespace orvex::ui {

struct Prompts {
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> information;
    // True when the user answered Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> question;

    // Modal QMessageBox windows.
    static Prompts message_boxes();
};

}  // namespace orvex::ui
