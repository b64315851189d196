#include "ui/dialogs/limits_dialog.hpp"

#include <optional>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/log/log.hpp"
#include "core/manager/manager.hpp"
#include "ui/common/texts.hpp"
#include "ui/dialogs/limit_fields.hpp"

namespace orvex::ui {

LimitsDialog::LimitsDialog(Manager& manager, std::vector<std::int64_t> ids, QWidget* parent,
                           Prompts prompts)
    : QDialog(parent), manager_(manager), ids_(std::move(ids)), prompts_(std::move(prompts)) {
    setWindowTitle(text_of("limits"));
    const std::optional<Item> first = ids_.empty() ? std::nullopt : manager_.find(ids_.front());
    fields_ =
        new LimitFields(first ? first->connections : 8, first ? speed_limit_of(*first) : 0, this);
    auto* form = new QFormLayout;
    form->addRow(label_of("connections"), fields_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(label_of("ok"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(label_of("cancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        if (apply()) {
            accept();
        }
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool LimitsDialog::apply() {
    const LimitChange change{.connections = fields_->connections()->value(),
                             .speed_limit = fields_->speed_limit_bytes()};
    try {
        for (const std::int64_t id : ids_) {
            manager_.set_limits(id, change);
        }
        return true;
    } catch (const std::exception& e) {
        program_log().error("changing the limits of a download failed", std::current_exception());
        prompts_.warning(this, text_of("limits"),
                         text_of("err_other") + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace orvex::ui
