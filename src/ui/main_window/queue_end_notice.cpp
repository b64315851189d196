#include "ui/main_window/queue_end_notice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/texts.hpp"

namespace orvex::ui {

QString queue_end_sentence(FinishAction action, std::chrono::seconds left) {
    const std::string key = "queue_done_" + std::string(finish_action_key(action));
    return text_of(key, {{"n", left.count()}});
}

QueueEndNotice::QueueEndNotice(QWidget* parent)
    : QDialog(parent),
      sentence_(new QLabel(this)),
      cancel_(new QPushButton(label_of("cancel"), this)) {
    setObjectName(QStringLiteral("queue_end_notice"));
    setWindowTitle(text_of("queue_done_title"));
    setModal(false);
    sentence_->setObjectName(QStringLiteral("queue_end_sentence"));
    sentence_->setWordWrap(true);
    cancel_->setObjectName(QStringLiteral("queue_end_cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sentence_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void QueueEndNotice::show_left(FinishAction action, std::chrono::seconds left) {
    setWindowTitle(text_of("queue_done_title"));
    cancel_->setText(label_of("cancel"));
    sentence_->setText(queue_end_sentence(action, left));
    if (!isVisible()) {
        show();
        raise();
    }
}

}  // namespace orvex::ui
