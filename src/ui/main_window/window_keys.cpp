// The window's keyboard shortcuts and the links dropped or pasted on it.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>

#include "core/manager/manager.hpp"
#include "ui/common/links_in_text.hpp"
#include "ui/common/texts.hpp"
#include "ui/main_window/main_window.hpp"
#include "ui/main_window/shortcuts.hpp"
#include "ui/main_window/shortcuts_dialog.hpp"

namespace orvex::ui {
namespace {

bool is_active(const Item& item) {
    return item.status == Status::downloading || item.status == Status::queued;
}

}  // namespace

void MainWindow::build_keys() {
    // The toolbar's actions and Quit carry their own keys; these are the keys without a button.
    const auto add = [this](std::string_view key, std::function<void()> run) {
        const auto& table = shortcuts();
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const Shortcut& s) { return s.action == key; });
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("key_") + QString::fromLatin1(key));
        action->setShortcuts(entry->keys);
        if (entry->in_table) {
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            view_->addAction(action);
        } else {
            addAction(action);
        }
        connect(action, &QAction::triggered, this,
                [this, key, run = std::move(run)] { guarded(key, run); });
    };
    add("paste_links", [this] { add_clipboard_links(); });
    add("pause_resume", [this] { pause_or_resume(); });
    add("open_file", [this] { open_file(); });
    add("delete_with_file", [this] { delete_with_files(); });
    add("select_all", [this] { view_->selectAll(); });
    add("find", [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    add("shortcuts", [this] { show_shortcuts(); });
    setAcceptDrops(true);
}

void MainWindow::pause_or_resume() {
    const std::vector<Item> items = selected();
    // Anything going is paused first; only a selection at rest is resumed.
    const bool pausing = std::any_of(items.begin(), items.end(), is_active);
    for (const Item& item : items) {
        if (pausing && is_active(item)) {
            manager_.pause(item.id);
        } else if (!pausing && (item.status == Status::paused || item.status == Status::error)) {
            manager_.resume(item.id);
        }
    }
}

void MainWindow::add_clipboard_links() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const QStringList links = data == nullptr ? QStringList() : links_in_mime(*data);
    if (!links.isEmpty()) {
        add_url(links.join(u'\n'));
    }
}

void MainWindow::show_shortcuts() {
    ShortcutsDialog dialog(this);
    dialog.exec();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (may_hold_links(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (may_hold_links(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList links = links_in_mime(*event->mimeData());
    if (links.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    add_url(links.join(u'\n'));
}

}  // namespace orvex::ui
