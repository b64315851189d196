#pragma once
// The small dialog that lists the window's keyboard shortcuts (F1).
#include <QDialog>

class QTableWidget;

namespace orvex::ui {

class ShortcutsDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ShortcutsDialog(QWidget* parent);

    // Keys in the first column, what they do in the second, one row per shortcut.
    QTableWidget* table() const { return table_; }

  private:
    QTableWidget* table_ = nullptr;
};

}  // namespace orvex::ui
