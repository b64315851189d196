#include "ui/common/links_in_text.hpp"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include "ui/common/is_http.hpp"

namespace orvex::ui {
namespace {

// A list of links is small; a bigger file is read this far, so a wrong drop cannot stall the
// window.
constexpr qint64 kMostReadOfAFile = 4 * 1024 * 1024;

bool is_text_file(const QUrl& url) {
    return url.isLocalFile() && QFileInfo(url.toLocalFile())
                                        .suffix()
                                        .compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
}

void add_once(QStringList& links, const QString& link) {
    if (is_http(link) && !links.contains(link)) {
        links.append(link);
    }
}

// Characters that end a sentence or close a bracket around a link, rather than belong to it
// (a link that opens its own bracket keeps the closing one).
QString without_trailing_punctuation(QString link) {
    while (!link.isEmpty()) {
        const QChar last = link.back();
        if (QStringLiteral(".,;:!?'\"").contains(last) ||
            (last == u')' && link.count(u'(') < link.count(u')')) ||
            (last == u']' && link.count(u'[') < link.count(u']'))) {
            link.chop(1);
            continue;
        }
        break;
    }
    return link;
}

}  // namespace

QStringList links_in_text(const QString& text) {
    static const QRegularExpression kLink(QStringLiteral(R"(https?://[^\s<>"'`]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    for (auto it = kLink.globalMatch(text); it.hasNext();) {
        add_once(links, without_trailing_punctuation(it.next().captured(0)));
    }
    return links;
}

std::optional<QStringList> links_in_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return links_in_text(QString::fromUtf8(file.read(kMostReadOfAFile)));
}

QStringList links_in_mime(const QMimeData& data) {
    QStringList links;
    for (const QUrl& url : data.urls()) {
        if (is_text_file(url)) {
            for (const QString& found : links_in_file(url.toLocalFile()).value_or(QStringList())) {
                add_once(links, found);
            }
            continue;
        }
        add_once(links, url.toString());
    }
    if (data.hasText()) {
        for (const QString& found : links_in_text(data.text())) {
            add_once(links, found);
        }
    }
    return links;
}

bool may_hold_links(const QMimeData& data) {
    for (const QUrl& url : data.urls()) {
        if (is_text_file(url) || is_http(url.toString())) {
            return true;
        }
    }
    return data.hasText() && data.text().contains(QStringLiteral("http"), Qt::CaseInsensitive);
}

}  // namespace orvex::ui
