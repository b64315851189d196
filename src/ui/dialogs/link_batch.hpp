#pragma once
// The links of the Add dialog's box as one batch: each line's pattern expanded, the whole within
// the cap of kMostPatternLinks, and the links sorted for the one duplicate message.
#include <functional>

#include <QString>
#include <QStringList>

namespace orvex::ui {

struct LinkBatch {
    QStringList links;
    // Whether any line was a pattern with at least one range.
    bool patterned = false;
    // What is wrong, in the current language (the first bad line, or too many links); the links
    // are empty then.
    QString problem;
};

// The lines in order, each pattern replaced by its links.
LinkBatch expand_links(const QStringList& lines);

// What the box will add, for the preview under it: the count with the first and the last link,
// or the problem. Empty when no line is a pattern and nothing is wrong.
QString batch_preview(const LinkBatch& batch);

struct DuplicateSort {
    QStringList unique;   // every link once, in order
    QStringList in_list;  // those of them already in the list of downloads
    int repeated = 0;     // how many links were dropped as repeats of an earlier one
};

DuplicateSort sort_duplicates(const QStringList& links,
                              const std::function<bool(const QString&)>& in_list);

// The one message about the duplicates of a batch: the links already in the list (a few of
// them named) and the count of repeats. Empty when there are none.
QString duplicates_message(const DuplicateSort& sorted);

}  // namespace orvex::ui
