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
    // A Yes/No question with a check box labelled `opt_out` (such as "Do not ask again").
    struct Answer {
        bool yes = false;
        bool opted_out = false;
    };
    std::function<Answer(QWidget* parent, const QString& title, const QString& text,
                         const QString& opt_out)>
        question_with_opt_out;

    // Modal QMessageBox windows.
    static Prompts message_boxes();
};

}  // namespace orvex::ui
