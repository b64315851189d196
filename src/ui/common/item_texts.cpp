/*
 * Formats an item's size and a timestamp for display, each prefixed by a left-to-right mark
 * through ltr.
 */
#include "ui/common/item_texts.hpp"

#include <cmath>
#include <ctime>

#include "core/utils/format.hpp"
#include "ui/common/ltr.hpp"

namespace orvex::ui {

QString size_text(const Item& item) {
    // A known size of zero is treated as unknown and falls through to the status check.
    if (item.size && *item.size != 0) {
        return ltr(QString::fromStdString(fmt_size(static_cast<double>(*item.size))));
    }
    if (item.status != Status::completed) {
        return QStringLiteral("?");
    }
    return ltr(QString::fromStdString(fmt_size(static_cast<double>(item.downloaded))));
}

QString time_text(double epoch) {
    if (!std::isfinite(epoch)) {
        return {};
    }
    // Fractions of a second are floored, so the minute shown never rounds up.
    const auto seconds = static_cast<std::time_t>(std::floor(epoch));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return ltr(QString::fromLatin1(text, static_cast<qsizetype>(length)));
}

}  // namespace orvex::ui
