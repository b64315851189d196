#pragma once
// The window's keyboard shortcuts: which keys run which action, in the order the list of
// shortcuts shows them, and how menus and tool tips show them.
#include <string_view>
#include <vector>

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;

namespace orvex::ui {

struct Shortcut {
    std::string_view action;  // the text key of what the keys do
    QList<QKeySequence> keys;
    // Keys that act on the table's current row work while the table has the focus; the others
    // anywhere in the window (a text field keeps its own editing keys).
    bool in_table = false;
};

const std::vector<Shortcut>& shortcuts();

// The keys of `action`; empty for an action without any.
QList<QKeySequence> keys_of(std::string_view action);

// The keys as the desktop writes them ("Ctrl+N"), several joined by " / ", kept left to right
// in right-to-left text.
QString keys_text(const QList<QKeySequence>& keys);

// A tool tip naming the action's keys after its text: "Add URL (Ctrl+N)".
QString tip_with_keys(const QString& text, std::string_view action);

// Makes a menu entry show the keys of `action`. They act only while its menu has the focus, so
// the same keys on the window's own action are never ambiguous.
void show_keys_in_menu(QAction& entry, std::string_view action);

}  // namespace orvex::ui
