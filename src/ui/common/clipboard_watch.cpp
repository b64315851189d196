/*
 * Decides whether a clipboard text is a link worth offering, and reads the extension list that
 * decision uses. watched_extensions takes the list from the stored settings and
 * extensions_from_text from what the user types. offered_link then matches the link's file-name
 * extension against such a list without regard to case.
 */
#include "ui/common/clipboard_watch.hpp"

#include <QRegularExpression>

#include "core/utils/file_names.hpp"
#include "ui/common/is_http.hpp"

namespace orvex::ui {

bool clipboard_readable_in_background(QStringView platform_name) {
    return !platform_name.startsWith(u"wayland", Qt::CaseInsensitive);
}

std::optional<QString> offered_link(const QString& clipboard_text, const QStringList& extensions) {
    static const QRegularExpression kSpace(QStringLiteral("\\s"));
    const QString link = clipboard_text.trimmed();
    // Any white space left inside the trimmed text means more than one word, so not a single link.
    if (link.isEmpty() || link.contains(kSpace) || !is_http(link)) {
        return std::nullopt;
    }
    const std::string extension = split_name(filename_from_url(link.toStdString())).extension;
    // The first character is taken as the dot; a size under two leaves nothing to compare, and
    // ".zip" becomes "zip".
    if (extension.size() < 2) {
        return std::nullopt;
    }
    const QString wanted = QString::fromStdString(extension.substr(1));
    if (!extensions.contains(wanted, Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    return link;
}

QStringList watched_extensions(const Settings& settings) {
    QStringList extensions;
    const auto found = settings.find("watch_clipboard_types");
    if (found == settings.end() || !found->second.is_array()) {
        return extensions;
    }
    for (const auto& entry : found->second) {
        if (entry.is_string()) {
            extensions.append(QString::fromStdString(entry.get<std::string>()));
        }
    }
    return extensions;
}

QStringList extensions_from_text(const QString& text) {
    static const QRegularExpression kSeparators(QStringLiteral("[\\s,;]+"));
    QStringList extensions;
    for (QString word : text.split(kSeparators, Qt::SkipEmptyParts)) {
        // Leading dots are stripped repeatedly, so "..mp4" and ".MP4" both become "mp4" and are
        // kept once.
        while (word.startsWith(QLatin1Char('.'))) {
            word.remove(0, 1);
        }
        word = word.toLower();
        if (!word.isEmpty() && !extensions.contains(word)) {
            extensions.append(word);
        }
    }
    return extensions;
}

}  // namespace orvex::ui
