#pragma once
// What the clipboard watch offers to download, and where it can work at all. The settings
// "watch_clipboard" (on or off) and "watch_clipboard_types" (the file extensions, without dots)
// drive it.
#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

#include "core/db/settings.hpp"

namespace orvex::ui {

// False on Wayland ("wayland", "wayland-egl", ...), where a program without the focus is never
// told of the clipboard.
bool clipboard_readable_in_background(QStringView platform_name);

// The clipboard's text when it is one http or https link whose file name ends in one of
// `extensions` (any letter case); absent otherwise.
std::optional<QString> offered_link(const QString& clipboard_text, const QStringList& extensions);

// The extensions of "watch_clipboard_types"; none when the setting is missing or not a list.
QStringList watched_extensions(const Settings& settings);

// The extensions the user typed, separated by spaces or commas: lower case, without a leading
// dot, each once, in order.
QStringList extensions_from_text(const QString& text);

}  // namespace orvex::ui
