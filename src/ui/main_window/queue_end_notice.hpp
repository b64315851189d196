#pragma once
// The notice of the countdown before the action chosen for when all downloads finish: what will
// happen and in how many seconds, with a Cancel button. Not modal: the window stays usable.
#include <chrono>

#include <QDialog>

#include "core/manager/queue_end.hpp"

class QLabel;
class QPushButton;

namespace orvex::ui {

class QueueEndNotice : public QDialog {
    Q_OBJECT

  public:
    explicit QueueEndNotice(QWidget* parent);

    // Shows (or refreshes) the sentence for `action` with `left` seconds to go.
    void show_left(FinishAction action, std::chrono::seconds left);
    QLabel* sentence() const { return sentence_; }
    QPushButton* cancel_button() const { return cancel_; }

  private:
    QLabel* sentence_;
    QPushButton* cancel_;
};

// The countdown's sentence for `action` with `left` seconds to go.
QString queue_end_sentence(FinishAction action, std::chrono::seconds left);

}  // namespace orvex::ui
