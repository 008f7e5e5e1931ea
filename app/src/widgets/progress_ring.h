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

    QColor color() const { return _color; }
    double strokeWidth() const { return _strokeWidth; }
    bool isSpinning() const;

    QSize sizeHint() const override { return {_diameter, _diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    double _strokeWidth;
    QVariantAnimation* _animation;
};

}  // namespace quorvane::ui
