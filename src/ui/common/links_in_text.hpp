#pragma once
// The http and https links found in a text: a clipboard, a dropped text or a text file of links.
#include <optional>

#include <QString>
#include <QStringList>

class QMimeData;

namespace orvex::ui {

// Every link that starts with http:// or https:// (any letter case) and passes is_http, in the
// order found, each once. A link ends at white space, quotes or angle brackets; closing
// punctuation that ends a sentence or encloses the link is not part of it.
QStringList links_in_text(const QString& text);

// The links in the text file at `path`, of which the first 4 MiB are read; absent when it cannot
// be read.
std::optional<QStringList> links_in_file(const QString& path);

// The links of a drop or a paste: the http and https addresses it carries, the links inside the
// local ".txt" files it carries, and the links in its text, in that order, each once.
QStringList links_in_mime(const QMimeData& data);

// Whether a drag may bring links, told without reading any file: it carries an http or https
// address, a local ".txt" file, or text that mentions "http".
bool may_hold_links(const QMimeData& data);

}  // namespace orvex::ui
