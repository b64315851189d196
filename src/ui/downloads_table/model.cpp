#include "ui/downloads_table/model.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string_view>

#include <QColor>

#include "core/i18n/i18n.hpp"
#include "core/utils/format.hpp"
#include "ui/common/item_texts.hpp"
#include "ui/common/ltr.hpp"
#include "ui/common/plain_tool_tip.hpp"
#include "ui/common/status_colors.hpp"
#include "ui/downloads_table/columns.hpp"

namespace orvex::ui {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString speed_text(const Item& item) {
    if (item.status != Status::downloading || item.speed == 0.0) {
        return {};
    }
    return ltr(qs(fmt_speed(item.speed)));
}

QString eta_text(const Item& item) {
    if (item.status != Status::downloading) {
        return {};
    }
    return ltr(qs(fmt_eta(item.eta)));
}

QString tool_tip(const Item& item) {
    QString tip = qs(item.url);
    if (!item.error.empty()) {
        tip += u'\n' + qs(i18n::error_text(item.error));
    }
    if (!item.path.empty()) {
        tip += u'\n' + qs(item.path);
    }
    return tip;
}

QVariant display(const Item& item, int column) {
    switch (column) {
        case col_name:
            return qs(item.filename);
        case col_size:
            return size_text(item);
        case col_progress:
            return Model::percent(item);
        case col_speed:
            return speed_text(item);
        case col_eta:
            return eta_text(item);
        case col_status:
            return Model::status_text(item);
        case col_added:
            return time_text(item.added_at);
        default:
            return {};
    }
}

bool centred(int column) {
    return column == col_size || column == col_speed || column == col_eta || column == col_added;
}

}  // namespace

int Model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int Model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(COLS.size());
}

QVariant Model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(COLS.size())) {
        return {};
    }
    return qs(i18n::tr(COLS[static_cast<std::size_t>(section)]));
}

QVariant Model::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Item& item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return display(item, index.column());
        case Qt::ForegroundRole:
            if (index.column() != col_status) {
                return {};
            }
            return QColor(qs(status_color(item.status).value_or(kOtherStatusColor)));
        case Qt::ToolTipRole:
            return plain_tool_tip(tool_tip(item));
        case Qt::TextAlignmentRole:
            if (!centred(index.column())) {
                return {};
            }
            return static_cast<int>(Qt::AlignCenter);
        case Qt::UserRole:
            return QVariant::fromValue(item);
        default:
            return {};
    }
}

QString Model::status_text(const Item& item) {
    if (item.status == Status::error) {
        return qs(i18n::tr("error"));
    }
    if (item.status == Status::paused && item.error.starts_with("space")) {
        return qs(i18n::tr("paused_space"));
    }
    return qs(i18n::tr(status_name(item.status)));
}

int Model::percent(const Item& item) {
    if (item.status == Status::completed) {
        return 100;
    }
    if (!item.size || *item.size <= 0 || item.downloaded <= 0) {
        return 0;
    }
    if (item.downloaded >= *item.size) {
        return 100;
    }
    // Counted from the byte counts rather than from the binary ratio, so 29 of 100 bytes is 29%
    // and not the 28% that 0.29 * 100 gives; exact for any size below 10^17 bytes.
    const long double ratio =
        static_cast<long double>(item.downloaded) * 100.0L / static_cast<long double>(*item.size);
    return static_cast<int>(ratio);
}

Model::Refresh Model::refresh(std::vector<Item> items, bool force) {
    const bool same_rows =
        !force && std::equal(rows_.begin(), rows_.end(), items.begin(), items.end(),
                             [](const Item& a, const Item& b) { return a.id == b.id; });
    if (!same_rows) {
        beginResetModel();
        rows_ = std::move(items);
        endResetModel();
        return Refresh::reset;
    }
    rows_ = std::move(items);
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    return Refresh::updated;
}

void Model::update_live(const std::vector<Item>& items) {
    for (const Item& item : items) {
        const auto row = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const Item& shown) { return shown.id == item.id; });
        if (row == rows_.end()) {
            continue;
        }
        *row = item;
        const int r = static_cast<int>(row - rows_.begin());
        Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
    }
}

void Model::retranslate() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

}  // namespace orvex::ui
