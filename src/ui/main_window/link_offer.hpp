#pragma once
// The small "Download?" notice for a link copied to the clipboard: the file's name and link, a
// Download and a Dismiss button. It takes no focus from the program the user is in, and goes
// away by itself after a while.
#include <QFrame>

class QLabel;
class QPushButton;

namespace orvex::ui {

class LinkOffer : public QFrame {
    Q_OBJECT

  public:
    explicit LinkOffer(const QString& link);

    const QString& link() const { return link_; }
    QPushButton* download_button() const { return download_; }
    QPushButton* dismiss_button() const { return dismiss_; }

    // Shows the notice in the corner of the screen, above other windows.
    void show_in_corner();

  Q_SIGNALS:
    void download_chosen(const QString& link);

  private:
    QString link_;
    QPushButton* download_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};

}  // namespace orvex::ui
