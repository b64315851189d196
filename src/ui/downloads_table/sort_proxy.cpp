#include "ui/downloads_table/sort_proxy.hpp"

#include <compare>

#include "ui/downloads_table/columns.hpp"
#include "ui/downloads_table/model.hpp"

namespace orvex::ui {
namespace {

// Running first, finished last: the order in which a download passes through them.
int life_rank(Status status) {
    switch (status) {
        case Status::downloading:
            return 0;
        case Status::queued:
            return 1;
        case Status::paused:
            return 2;
        case Status::error:
            return 3;
        case Status::completed:
            return 4;
    }
    return 5;
}

// The size column's bytes; -1 when it shows "?".
double shown_size(const Item& item) {
    if (item.size && *item.size != 0) {
        return static_cast<double>(*item.size);
    }
    return item.status == Status::completed ? static_cast<double>(item.downloaded) : -1.0;
}

// Only running downloads show a speed and a time left; the others sort below every running one.
double shown_speed(const Item& item) {
    return item.status == Status::downloading ? item.speed : -1.0;
}

// Running downloads by time left, those whose time is unknown after them, the rest last.
std::pair<int, double> shown_eta(const Item& item) {
    if (item.status != Status::downloading) {
        return {2, 0.0};
    }
    return item.eta ? std::pair{0, *item.eta} : std::pair{1, 0.0};
}

}  // namespace

SortProxy::SortProxy(Model& model, QObject* parent) : QSortFilterProxyModel(parent), model_(model) {
    names_.setNumericMode(true);  // "part 2" before "part 10"
    names_.setCaseSensitivity(Qt::CaseInsensitive);
    setSourceModel(&model);
    setDynamicSortFilter(true);  // a running download's new speed moves its row
}

const Item& SortProxy::item_at(const QModelIndex& index) const {
    return model_.rows()[static_cast<std::size_t>(mapToSource(index).row())];
}

bool SortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const Item& a = model_.rows()[static_cast<std::size_t>(left.row())];
    const Item& b = model_.rows()[static_cast<std::size_t>(right.row())];
    std::partial_ordering order = std::partial_ordering::equivalent;
    switch (left.column()) {
        case col_name:
            order = names_.compare(QString::fromStdString(a.filename),
                                   QString::fromStdString(b.filename)) <=> 0;
            break;
        case col_size:
            order = shown_size(a) <=> shown_size(b);
            break;
        case col_progress:
            order = a.progress() <=> b.progress();
            break;
        case col_speed:
            order = shown_speed(a) <=> shown_speed(b);
            break;
        case col_eta:
            order = shown_eta(a) <=> shown_eta(b);
            break;
        case col_status:
            order = life_rank(a.status) <=> life_rank(b.status);
            break;
        case col_added:
            order = a.added_at <=> b.added_at;
            break;
        default:
            break;
    }
    if (order != std::partial_ordering::equivalent && order != std::partial_ordering::unordered) {
        return order == std::partial_ordering::less;
    }
    // Equal values keep the queue order, in both directions (a descending sort asks the other
    // way round).
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

}  // namespace orvex::ui
