#include "ui/dialogs/when_done_tab.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "core/manager/limits.hpp"
#include "core/manager/queue_end.hpp"
#include "ui/common/texts.hpp"

namespace orvex::ui {

WhenDoneTab::WhenDoneTab(const Settings& settings, QWidget* parent)
    : QWidget(parent),
      when_all_done_(new QComboBox(this)),
      program_(new QLineEdit(QString::fromStdString(setting_text(settings, "done_program")), this)),
      arguments_(new QLineEdit(QString::fromStdString(setting_text(settings, "done_args")), this)) {
    auto* form = new QFormLayout(this);
    const auto chosen = settings.find("when_all_done");
    const FinishAction current =
        finish_action(chosen == settings.end() ? nlohmann::json() : chosen->second);
    for (FinishAction action : {FinishAction::nothing, FinishAction::quit, FinishAction::suspend,
                                FinishAction::power_off}) {
        const std::string key(finish_action_key(action));
        when_all_done_->addItem(text_of("finish_" + key), QString::fromStdString(key));
        if (action == current) {
            when_all_done_->setCurrentIndex(when_all_done_->count() - 1);
        }
    }
    when_all_done_->setObjectName(QStringLiteral("when_all_done"));
    form->addRow(label_of("when_all_done"), when_all_done_);

    program_->setObjectName(QStringLiteral("done_program"));
    form->addRow(label_of("done_program"), program_);
    arguments_->setObjectName(QStringLiteral("done_args"));
    arguments_->setPlaceholderText(QStringLiteral("{file}"));
    form->addRow(label_of("done_args"), arguments_);
    auto* note = new QLabel(text_of("done_command_note"), this);
    note->setObjectName(QStringLiteral("hint"));
    note->setWordWrap(true);
    form->addRow(note);
}

Settings WhenDoneTab::values() const {
    return {
        {"when_all_done", when_all_done_->currentData().toString().toStdString()},
        {"done_program", program_->text().trimmed().toStdString()},
        {"done_args", arguments_->text().trimmed().toStdString()},
    };
}

}  // namespace orvex::ui
