#include "app/shell/ending.hpp"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace orvex::app {
namespace {

// Each modal dialog runs an event loop of its own inside the one that opened it; they return
// only once dismissed. A dismissed dialog answers as if cancelled.
void dismiss_modal_widgets() {
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) {
            popup->hide();
        }
        if (QApplication::activePopupWidget() == popup) {
            break;
        }
    }
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        if (QApplication::activeModalWidget() == modal) {
            modal->hide();  // one that refused to close, such as a box without a cancel button
        }
        if (QApplication::activeModalWidget() == modal) {
            break;
        }
    }
}

}  // namespace

void Ending::request() {
    requested_ = true;
    dismiss_modal_widgets();
    if (running_) {
        // exit, not quit: quit first asks every window to close, and a window may refuse.
        QCoreApplication::exit(0);
    }
}

int Ending::run_loop() {
    if (requested_) {
        return 0;
    }
    running_ = true;
    const int status = QApplication::exec();
    running_ = false;
    return status;
}

}  // namespace orvex::app
