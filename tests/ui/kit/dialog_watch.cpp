/*
 * Runs an action while a zero-interval timer polls for the active modal widget, records its title
 * and, for the Add or Video dialog, its link text, then closes it. Each poll that finds a modal
 * overwrites the record, and the final processEvents gives one more poll after the action returns.
 */
#include "dialog_watch.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "ui/dialogs/add_dialog.hpp"
#include "ui/dialogs/video_dialog.hpp"

namespace orvex::test {

std::optional<SeenDialog> dialog_opened_by(const std::function<void()>& act) {
    std::optional<SeenDialog> seen;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        seen = SeenDialog{modal->windowTitle(), {}};
        if (auto* add = qobject_cast<ui::AddDialog*>(modal)) {
            seen->links = add->controls().urls->toPlainText();
        } else if (auto* video = qobject_cast<ui::VideoDialog*>(modal)) {
            seen->links = video->controls().link->text();
        }
        modal->close();
    });
    watcher.start();
    act();
    QApplication::processEvents();
    return seen;
}

}  // namespace orvex::test
