#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quorvane::ui {

// An indeterminate progress circle: a sweeping arc that turns while the ring is visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int diameter, const QColor& color, double strokeWidth, QWidget* parent = nullptr);

    QColor color() const { return color_; }
    double strokeWidth() const { return strokeWidth_; }
    bool isSpinning() const;

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QColor color_;
    double strokeWidth_;
    QVariantAnimation* animation_;
};

}  // namespace quorvane::ui
