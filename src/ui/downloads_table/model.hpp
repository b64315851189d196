#pragma once
// The downloads table's read-only model over copies of the window's items, in the order the
// window gives (queue order). The model never edits or fetches items: the window hands it a new
// list on every refresh.
#include <vector>

#include <QAbstractTableModel>

#include "core/manager/item.hpp"

Q_DECLARE_METATYPE(orvex::Item)

namespace orvex::ui {

class Model : public QAbstractTableModel {
    Q_OBJECT

  public:
    // What `refresh` signalled.
    enum class Refresh { updated, reset };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The column's text in the current language, for the horizontal header's display role.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Display text (a whole percent for the progress column), the status colour as the status
    // column's foreground, the tool tip, the alignment, and the Item itself under Qt::UserRole.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString status_text(const Item& item);
    // The progress column's whole percent, 0 to 100, the fraction dropped.
    static int percent(const Item& item);

    const std::vector<Item>& rows() const { return rows_; }

    // Takes `items` as the new rows. When they hold the same ids in the same order as the rows
    // shown and `force` is false, one dataChanged covers the whole table (nothing is signalled
    // for an empty table), which keeps selection, current row and scroll position; otherwise
    // the model is reset. Returns which of the two happened.
    Refresh refresh(std::vector<Item> items, bool force = false);

    // Takes the live values of these items into their rows (items without a row are skipped)
    // and signals those rows alone.
    void update_live(const std::vector<Item>& items);

    // Tells the views that every header text changed (after a language change).
    void retranslate();

  private:
    std::vector<Item> rows_;
};

}  // namespace orvex::ui
