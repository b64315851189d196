/*
 * Builds a frameless, always-on-top tool window that offers one copied link for download: a bold
 * title, the cleaned file name taken from the link, the link itself shortened in the middle, and
 * Download and Dismiss buttons. Download emits download_chosen with the stored link and then
 * closes. Dismiss and a 30-second single-shot timer only close. Because the widget deletes itself
 * on close, each of the three ways out also frees it. show_in_corner sizes the window to its
 * content and places it in a bottom corner of the primary screen before showing it.
 */
#include "ui/main_window/link_offer.hpp"

#include <chrono>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/utils/file_names.hpp"
#include "ui/common/texts.hpp"

namespace orvex::ui {
namespace {

using namespace std::chrono_literals;

// Long enough to read and decide; an offer nobody took should not stay in the corner.
constexpr std::chrono::milliseconds kShownFor = 30s;
constexpr int kWidth = 380;
constexpr int kMargin = 16;

}  // namespace

LinkOffer::LinkOffer(const QString& link)
    : QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), link_(link) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Every way out goes through close(), which then deletes the widget, so a pointer to it must
    // not be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("link_offer"));
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(text_of("offer_title"));
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(text_of("offer_title"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    // Names and links come from anywhere: never markup.
    auto* name = new QLabel(
        QString::fromStdString(sanitize_filename(filename_from_url(link.toStdString()))), this);
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    auto* shown_link = new QLabel(this);
    shown_link->setTextFormat(Qt::PlainText);
    shown_link->setObjectName(QStringLiteral("hint"));
    shown_link->setText(
        shown_link->fontMetrics().elidedText(link, Qt::ElideMiddle, kWidth - 2 * kMargin));
    shown_link->setToolTip(link);
    layout->addWidget(shown_link);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    download_ = new QPushButton(label_of("offer_download"), this);
    dismiss_ = new QPushButton(label_of("offer_dismiss"), this);
    buttons->addWidget(download_);
    buttons->addWidget(dismiss_);
    layout->addLayout(buttons);

    connect(download_, &QPushButton::clicked, this, [this] {
        Q_EMIT download_chosen(link_);
        close();
    });
    connect(dismiss_, &QPushButton::clicked, this, &QWidget::close);
    // The timer is bound to this widget, so if the offer closed earlier and was deleted, the timer
    // is dropped with it.
    QTimer::singleShot(kShownFor, this, &QWidget::close);
}

void LinkOffer::show_in_corner() {
    // Sizing comes first so that height() already counts the labels when the position is worked
    // out.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const bool right_to_left = QGuiApplication::layoutDirection() == Qt::RightToLeft;
        // In right-to-left layouts the notice goes bottom-left, otherwise bottom-right. For
        // example, an area 1920 wide starting at 0 gives right() = 1919, so x = 1919 - 380 - 16 =
        // 1523.
        const int x = right_to_left ? area.left() + kMargin : area.right() - width() - kMargin;
        move(x, area.bottom() - height() - kMargin);
    }
    show();
}

}  // namespace orvex::ui
