#include "ui/dialogs/link_batch.hpp"

#include <QSet>

#include "core/utils/link_pattern.hpp"
#include "ui/common/texts.hpp"

namespace orvex::ui {
namespace {

// A long list of duplicates is named in part: the message must fit on the screen.
constexpr int kMostNamedDuplicates = 10;

std::string_view fault_key(PatternFault fault) {
    switch (fault) {
        case PatternFault::unclosed:
            return "pattern_unclosed";
        case PatternFault::empty:
            return "pattern_empty";
        case PatternFault::not_range:
            return "pattern_not_range";
        case PatternFault::reversed:
            return "pattern_reversed";
        case PatternFault::mixed_kinds:
            return "pattern_mixed";
        case PatternFault::bad_step:
            return "pattern_bad_step";
        case PatternFault::too_many:
            break;
    }
    return "pattern_too_many";
}

QString too_many(std::uint64_t count) {
    return text_of("pattern_too_many", {{"n", count}, {"max", kMostPatternLinks}});
}

}  // namespace

LinkBatch expand_links(const QStringList& lines) {
    LinkBatch batch;
    std::uint64_t total = 0;
    for (const QString& line : lines) {
        try {
            const LinkPattern pattern = LinkPattern::parse(line.toStdString());
            batch.patterned = batch.patterned || pattern.has_ranges();
            total += pattern.count();
            if (total > kMostPatternLinks) {
                continue;  // counted, not built: only the total is shown
            }
            for (const std::string& link : pattern.links()) {
                batch.links.append(QString::fromStdString(link));
            }
        } catch (const LinkPatternError& e) {
            batch.links.clear();
            batch.problem = e.fault() == PatternFault::too_many
                                ? too_many(e.count())
                                : text_of(fault_key(e.fault())) + QLatin1Char(' ') +
                                      QString::fromStdString(e.bracket());
            return batch;
        }
    }
    if (total > kMostPatternLinks) {
        batch.links.clear();
        batch.problem = too_many(total);
    }
    return batch;
}

QString batch_preview(const LinkBatch& batch) {
    if (!batch.problem.isEmpty()) {
        return batch.problem;
    }
    if (!batch.patterned) {
        return {};
    }
    QString text = text_of("pattern_count", {{"n", batch.links.size()}}) + QLatin1Char('\n') +
                   batch.links.front();
    if (batch.links.size() > 1) {
        text += QStringLiteral("\n…\n") + batch.links.back();
    }
    return text;
}

DuplicateSort sort_duplicates(const QStringList& links,
                              const std::function<bool(const QString&)>& in_list) {
    DuplicateSort sorted;
    QSet<QString> seen;
    for (const QString& link : links) {
        if (seen.contains(link)) {
            ++sorted.repeated;
            continue;
        }
        seen.insert(link);
        sorted.unique.append(link);
        if (in_list(link)) {
            sorted.in_list.append(link);
        }
    }
    return sorted;
}

QString duplicates_message(const DuplicateSort& sorted) {
    QStringList parts;
    if (sorted.in_list.size() == 1 && sorted.repeated == 0) {
        return text_of("dup_msg") + QLatin1Char('\n') + sorted.in_list.front();
    }
    if (!sorted.in_list.isEmpty()) {
        parts.append(text_of("dup_many_msg", {{"n", sorted.in_list.size()}}));
        parts.append(sorted.in_list.mid(0, kMostNamedDuplicates));
        if (sorted.in_list.size() > kMostNamedDuplicates) {
            parts.append(QStringLiteral("…"));
        }
    }
    if (sorted.repeated > 0) {
        parts.append(text_of("dup_repeated", {{"n", sorted.repeated}}));
    }
    return parts.join(QLatin1Char('\n'));
}

}  // namespace orvex::ui
