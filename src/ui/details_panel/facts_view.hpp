#pragma once
// The facts of one download: link (selectable, with a copy button), destination, size, expected
// SHA-256, the error in words, added and completed times, and a video's quality and format.
// Long values are shortened with "…" to the panel's width and shown whole in their tool tips.
#include <string_view>
#include <vector>

#include <QWidget>

#include "core/manager/item.hpp"

class QGridLayout;
class QLabel;
class QPushButton;

namespace orvex::ui {

class ElidedLabel;

class FactsView : public QWidget {
    Q_OBJECT

  public:
    explicit FactsView(QWidget* parent = nullptr);

    // Shows `item`; rows without a value are hidden. Without an item every row is hidden.
    void show_item(const Item* item);
    void retranslate();

    // The value shown in the row named by text key `key`, empty when the row is hidden.
    QString value_of(std::string_view key) const;
    QPushButton* copy_button() const { return copy_; }

  private:
    struct Row {
        std::string_view key;
        QLabel* name = nullptr;
        ElidedLabel* value = nullptr;
    };

    void set(std::string_view key, const QString& value);

    QGridLayout* grid_ = nullptr;
    std::vector<Row> rows_;
    QPushButton* copy_ = nullptr;
};

}  // namespace orvex::ui
