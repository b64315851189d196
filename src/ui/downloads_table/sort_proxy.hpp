#pragma once
// The order the downloads table shows: the queue order of the model, or sorted by one column
// through the header. Rows are sorted by the values behind the texts (bytes, seconds, the
// status's place in a download's life), never by the texts themselves.
#include <QCollator>
#include <QSortFilterProxyModel>

#include "core/manager/item.hpp"

namespace orvex::ui {

class Model;

class SortProxy : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit SortProxy(Model& model, QObject* parent = nullptr);

    // Whether the rows stand in queue order (no column sorts them).
    bool in_queue_order() const { return sortColumn() < 0; }
    // The item of a row of this proxy.
    const Item& item_at(const QModelIndex& index) const;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    Model& model_;
    QCollator names_;
};

}  // namespace orvex::ui
