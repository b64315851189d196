#pragma once
// The speed over the last 120 s as a line, with the speed limit as a dashed line when one
// applies, and the axis labelled through fmt_speed.
#include <deque>
#include <optional>

#include <QWidget>

namespace orvex::ui {

class SpeedGraphWidget : public QWidget {
    Q_OBJECT

  public:
    explicit SpeedGraphWidget(QWidget* parent = nullptr);

    void set_samples(const std::deque<double>& samples, std::optional<double> limit);
    const std::deque<double>& samples() const { return samples_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::deque<double> samples_;
    std::optional<double> limit_;
};

}  // namespace orvex::ui
