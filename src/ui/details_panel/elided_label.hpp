#pragma once
// A one-line label for outside text (links, paths, digests) that shortens its text with "…" to
// the width it is given, and shows the whole text in its tool tip.
#include <QLabel>

namespace orvex::ui {

class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    // `mode` says where the text is shortened; Qt::ElideNone keeps it whole and asks for its
    // full width instead.
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    const QString& full_text() const { return full_; }
    // True while the shown text is shortened.
    bool elided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    Qt::TextElideMode mode_;
    QString full_;
};

}  // namespace orvex::ui
