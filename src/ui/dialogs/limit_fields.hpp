#pragma once
// The connections and the speed limit of one download, side by side: in the Add dialog, and in
// the dialog that changes them while the download waits or runs.
#include <cstdint>

#include <QWidget>

class QLabel;
class QSpinBox;

namespace orvex::ui {

class LimitFields : public QWidget {
    Q_OBJECT

  public:
    // `speed_limit` in bytes per second, 0 for none; shown in units of 1024.
    LimitFields(int connections, std::int64_t speed_limit, QWidget* parent = nullptr);

    QSpinBox* connections() const { return connections_; }
    QSpinBox* speed_limit() const { return speed_limit_; }
    // The limit typed, in bytes per second; 0 for none.
    std::int64_t speed_limit_bytes() const;
    void retranslate();

  private:
    QSpinBox* connections_;
    QLabel* speed_label_;
    QSpinBox* speed_limit_;
};

}  // namespace orvex::ui
