// What the window does when all downloads finish: the More menu's choice, the countdown notice
// and the action at its end (quit, or suspend and power off through the desktop's operations).
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "core/log/log.hpp"
#include "core/manager/manager.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/notices.hpp"
#include "ui/main_window/queue_end_notice.hpp"
#include "ui/main_window/ui_text.hpp"

namespace orvex::ui {

void MainWindow::fill_when_done_menu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("when_all_done"));
    const FinishAction chosen = finish_action(manager_.setting("when_all_done"));
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (FinishAction action : {FinishAction::nothing, FinishAction::quit, FinishAction::suspend,
                                FinishAction::power_off}) {
        const std::string key = "finish_" + std::string(finish_action_key(action));
        QAction* entry = menu.addAction(text_of(key));
        entry->setObjectName(QString::fromStdString(key));
        entry->setCheckable(true);
        entry->setChecked(action == chosen);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, action] {
            guarded("when_all_done", [this, action] {
                manager_.set_setting("when_all_done", std::string(finish_action_key(action)));
            });
            watch_queue_end();
        });
    }
}

void MainWindow::watch_queue_end() {
    const FinishAction action = finish_action(manager_.setting("when_all_done"));
    if (action == FinishAction::nothing && !queue_end_.left()) {
        return;  // nothing to watch for: no reading of the list at all
    }
    const Stats stats = manager_.stats(Manager::FreeSpace::skip);
    switch (queue_end_.update(stats.active, stats.queued, action)) {
        case QueueEnd::Step::countdown:
            program_log().info("all downloads finished: " + std::string(finish_action_key(action)) +
                               " after the countdown");
            if (queue_end_notice_ == nullptr) {
                queue_end_notice_ = new QueueEndNotice(this);
                connect(queue_end_notice_, &QDialog::rejected, this, [this] {
                    queue_end_.cancel();
                    program_log().info("the action for when all downloads finish was cancelled");
                });
            }
            queue_end_notice_->setLayoutDirection(layoutDirection());
            notices_->queue_ending(action, *queue_end_.left());
            queue_end_notice_->show_left(action, *queue_end_.left());
            break;
        case QueueEnd::Step::none:
            if (queue_end_.left() && queue_end_notice_ != nullptr) {
                queue_end_notice_->show_left(queue_end_.pending(), *queue_end_.left());
            }
            break;
        case QueueEnd::Step::stopped:
            if (queue_end_notice_ != nullptr) {
                queue_end_notice_->hide();
            }
            break;
        case QueueEnd::Step::act:
            if (queue_end_notice_ != nullptr) {
                queue_end_notice_->hide();
            }
            finish_queue(action);
            break;
    }
}

void MainWindow::finish_queue(FinishAction action) {
    program_log().info("all downloads finished: " + std::string(finish_action_key(action)));
    if (action == FinishAction::quit) {
        quit_app();
        return;
    }
    // Told later: the window may be gone by then.
    const auto failed = [notices = QPointer<Notices>(notices_)](const QString& reason) {
        if (notices) {
            notices->finish_failed(reason);
        }
    };
    if (!desktop_.suspend_or_power_off) {
        failed(QStringLiteral("no way to suspend or power off here"));
        return;
    }
    desktop_.suspend_or_power_off(action, failed);
}

}  // namespace orvex::ui
