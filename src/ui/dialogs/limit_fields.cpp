#include "ui/dialogs/limit_fields.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "ui/common/texts.hpp"

namespace orvex::ui {
namespace {

// The same bound as the shared limit's in the Settings dialog, in KB/s.
constexpr int kMaxSpeedLimitKib = 1'000'000;

}  // namespace

LimitFields::LimitFields(int connections, std::int64_t speed_limit, QWidget* parent)
    : QWidget(parent) {
    connections_ = new QSpinBox(this);
    connections_->setRange(1, 32);
    connections_->setValue(std::clamp(connections, 1, 32));
    speed_label_ = new QLabel(this);
    speed_limit_ = new QSpinBox(this);
    speed_limit_->setObjectName(QStringLiteral("speed_limit"));
    speed_limit_->setRange(0, kMaxSpeedLimitKib);
    // A limit that is no whole number of KB/s (set through the remote control) shows rounded up:
    // never looser than it is.
    speed_limit_->setValue(static_cast<int>(std::min<std::int64_t>(
        (std::max<std::int64_t>(speed_limit, 0) + 1023) / 1024, kMaxSpeedLimitKib)));
    speed_label_->setBuddy(speed_limit_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(connections_);
    row->addSpacing(12);
    row->addWidget(speed_label_);
    row->addWidget(speed_limit_);
    row->addStretch(1);
    retranslate();
}

std::int64_t LimitFields::speed_limit_bytes() const {
    return static_cast<std::int64_t>(speed_limit_->value()) * 1024;
}

void LimitFields::retranslate() {
    connections_->setAccessibleName(text_of("connections"));
    speed_label_->setText(label_of("speed_limit"));
    speed_limit_->setAccessibleName(text_of("speed_limit"));
}

}  // namespace orvex::ui
