#include "ui/main_window/shortcuts.hpp"

#include <algorithm>

#include <QAction>
#include <QStringList>

#include "ui/common/ltr.hpp"

namespace orvex::ui {

const std::vector<Shortcut>& shortcuts() {
    static const std::vector<Shortcut> kTable{
        {"add_url", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {"add_video", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
        {"paste_links", {QKeySequence(Qt::CTRL | Qt::Key_V)}},
        {"pause_resume", {QKeySequence(Qt::Key_Space)}, true},
        {"open_file", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, true},
        {"remove", {QKeySequence(Qt::Key_Delete)}},
        {"delete_with_file", {QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {"select_all", {QKeySequence(Qt::CTRL | Qt::Key_A)}},
        {"find", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
        {"settings", {QKeySequence(Qt::CTRL | Qt::Key_Comma)}},
        {"shortcuts", {QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)}},
        {"quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
    };
    return kTable;
}

QList<QKeySequence> keys_of(std::string_view action) {
    const auto& table = shortcuts();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const Shortcut& s) { return s.action == action; });
    return row == table.end() ? QList<QKeySequence>() : row->keys;
}

QString keys_text(const QList<QKeySequence>& keys) {
    QStringList texts;
    for (const QKeySequence& key : keys) {
        texts.append(ltr(key.toString(QKeySequence::NativeText)));
    }
    return texts.join(QStringLiteral(" / "));
}

QString tip_with_keys(const QString& text, std::string_view action) {
    const QList<QKeySequence> keys = keys_of(action);
    if (keys.isEmpty()) {
        return text;
    }
    return text + QStringLiteral(" (") + keys_text(keys) + u')';
}

void show_keys_in_menu(QAction& entry, std::string_view action) {
    entry.setShortcuts(keys_of(action));
    entry.setShortcutContext(Qt::WidgetShortcut);
}

}  // namespace orvex::ui
