#include "ui/dialogs/finish_boxes.hpp"

#include <QCheckBox>
#include <QHBoxLayout>

#include "ui/common/texts.hpp"

namespace orvex::ui {

FinishBoxes::FinishBoxes(QWidget* parent)
    : QWidget(parent),
      open_when_done_(new QCheckBox(label_of("open_when_done"), this)),
      checksum_lookup_(new QCheckBox(label_of("checksum_lookup"), this)) {
    open_when_done_->setObjectName(QStringLiteral("open_when_done"));
    checksum_lookup_->setObjectName(QStringLiteral("checksum_lookup"));
    checksum_lookup_->setToolTip(text_of("checksum_lookup_tip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(open_when_done_);
    row->addWidget(checksum_lookup_);
    row->addStretch(1);
}

void FinishBoxes::fill(nlohmann::json& extra) const {
    if (open_when_done_->isChecked()) {
        extra["open_when_done"] = true;
    }
    if (checksum_lookup_->isChecked()) {
        extra["checksum_lookup"] = true;
    }
}

}  // namespace orvex::ui
