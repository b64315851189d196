#pragma once
// A folder field: a line edit taking the spare width and a Browse button that opens the folder
// chooser at the field's text.
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace orvex::ui {

class FolderRow : public QWidget {
  public:
    // `chooser_title` titles the folder chooser.
    FolderRow(const QString& text, QString chooser_title, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QPushButton* browse_button() const { return browse_; }
    QString text() const;

  private:
    void browse();

    QString chooser_title_;
    QLineEdit* edit_;
    QPushButton* browse_;
};

}  // namespace orvex::ui
