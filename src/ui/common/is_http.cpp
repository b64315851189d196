/*
 * Tells whether a text is an http or https link with a host part.
 */
#include "ui/common/is_http.hpp"

#include <QUrl>

namespace orvex::ui {

bool is_http(const QString& text) {
    const QUrl url(text.trimmed());
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // Without this check, "http:foo" would pass on its scheme alone.
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.authority().isEmpty();
}

}  // namespace orvex::ui
