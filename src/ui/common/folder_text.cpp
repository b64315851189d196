/*
 * Turns a typed folder into an absolute path, or rejects it.
 */
#include "ui/common/folder_text.hpp"

#include <QDir>

#include "core/paths/paths.hpp"

namespace orvex::ui {

std::optional<QString> full_folder(const QString& text) {
    QString folder = text.trimmed();
    // Only "~" alone or "~/..." expands, so "~user" stays as typed and then fails as relative.
    if (folder == QStringLiteral("~") || folder.startsWith(QStringLiteral("~/"))) {
        folder.replace(0, 1, QString::fromStdString(home_dir().string()));
    }
    if (!folder.isEmpty() && !QDir::isAbsolutePath(folder)) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace orvex::ui
