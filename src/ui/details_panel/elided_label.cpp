#include "ui/details_panel/elided_label.hpp"

#include "ui/common/plain_tool_tip.hpp"

namespace orvex::ui {
namespace {

constexpr Qt::TextInteractionFlags kSelectable =
    Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

}  // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);  // links and paths come from outside
    setWordWrap(false);
    setSizePolicy(mode == Qt::ElideNone ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                  QSizePolicy::Preferred);
}

void ElidedLabel::set_full_text(const QString& text) {
    if (text == full_) {
        return;
    }
    full_ = text;
    setToolTip(plain_tool_tip(full_));
    updateGeometry();
    fit();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {
        fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 2 * margin(),
        QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return mode_ == Qt::ElideNone ? sizeHint() : QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::fit() {
    const QString shown =
        mode_ == Qt::ElideNone
            ? full_
            : fontMetrics().elidedText(full_, mode_, contentsRect().width() - 2 * margin());
    if (shown != text()) {
        setText(shown);
    }
    // A selection of a shortened text would copy the "…": the whole text is in the tool tip
    // (and the link has its copy button).
    setTextInteractionFlags(elided() ? Qt::NoTextInteraction : kSelectable);
    setAccessibleDescription(elided() ? full_ : QString());
}

}  // namespace orvex::ui
