#pragma once
// The Settings dialog's "When done" page: what happens when all downloads finish, and the
// program run for each finished file with its arguments.
#include <QWidget>

#include "core/db/settings.hpp"

class QComboBox;
class QLineEdit;

namespace orvex::ui {

class WhenDoneTab : public QWidget {
  public:
    // Filled from `settings`: "when_all_done", "done_program" and "done_args".
    explicit WhenDoneTab(const Settings& settings, QWidget* parent = nullptr);

    QComboBox* when_all_done() const { return when_all_done_; }
    QLineEdit* program() const { return program_; }
    QLineEdit* arguments() const { return arguments_; }
    // The page's settings as chosen.
    Settings values() const;

  private:
    QComboBox* when_all_done_;
    QLineEdit* program_;
    QLineEdit* arguments_;
};

}  // namespace orvex::ui
