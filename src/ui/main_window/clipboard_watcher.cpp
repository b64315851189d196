#include "ui/main_window/clipboard_watcher.hpp"

#include <QApplication>
#include <QClipboard>
#include <QTimer>

#include "core/manager/limits.hpp"
#include "core/manager/manager.hpp"
#include "ui/common/clipboard_watch.hpp"
#include "ui/main_window/link_offer.hpp"

namespace orvex::ui {

ClipboardWatcher::ClipboardWatcher(Manager& manager, QObject* parent)
    : QObject(parent), manager_(manager) {
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { clipboard_changed(); });
}

ClipboardWatcher::~ClipboardWatcher() {
    delete offer_.data();
}

LinkOffer* ClipboardWatcher::offer() const {
    return offer_.data();
}

void ClipboardWatcher::clipboard_changed() {
    const Settings settings = manager_.settings();
    // A copy inside one of the program's own windows is the user's own business there.
    if (!setting_bool(settings, "watch_clipboard") || QApplication::activeWindow() != nullptr ||
        !clipboard_readable_in_background(QGuiApplication::platformName())) {
        return;
    }
    const std::optional<QString> link =
        offered_link(QApplication::clipboard()->text(), watched_extensions(settings));
    if (!link || *link == last_offered_ || manager_.find_duplicate(link->toStdString())) {
        return;
    }
    last_offered_ = *link;
    delete offer_.data();
    offer_ = new LinkOffer(*link);
    connect(offer_, &LinkOffer::download_chosen, this, [this](const QString& chosen) {
        // After the notice has closed: the Add dialog runs a loop of its own.
        QTimer::singleShot(0, this, [this, chosen] { Q_EMIT download(chosen); });
    });
    offer_->show_in_corner();
}

}  // namespace orvex::ui
