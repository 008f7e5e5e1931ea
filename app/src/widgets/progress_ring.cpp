/*
 * Draws an arc from the value of an endlessly looping animation, each change of which asks for a
 * repaint. Show and hide events start and stop that animation, so a hidden ring does no work.
 */
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace quorvane::ui {

ProgressRing::ProgressRing(int diameter, const QColor& color, double strokeWidth, QWidget* parent)
    : QWidget(parent),
      _diameter(diameter),
      _color(color),
      _strokeWidth(strokeWidth),
      _animation(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One turn of the ring and one grow-and-shrink of the arc per 1.4 s.
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(1400);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    setAccessibleName(QStringLiteral("progress"));
}

bool ProgressRing::isSpinning() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void ProgressRing::showEvent(QShowEvent* event) {
    _animation->start();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent* event) {
    _animation->stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = _animation->currentValue().toDouble();
    // Half the stroke plus half a pixel keeps the outline inside the widget: a stroke of 4 gives
    // 2.5.
    const double inset = _strokeWidth / 2 + 0.5;
    const QRectF arc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc grows to three quarters and shrinks back while the whole ring turns.
    const double span = 30 + 240 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    // Taking off half the span keeps the arc centred on the turning angle. At t = 0 it spans 30
    // from -15, at 0.5 it spans 270 from -495, and at 1 it spans 30 from -735, the same place as
    // -15, so the loop restarts without a jump.
    const double start = -t * 720.0 - span / 2;
    QPen pen(_color, _strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc counts in sixteenths of a degree.
    painter.drawArc(arc, static_cast<int>(start * 16), static_cast<int>(span * 16));
}

}  // namespace quorvane::ui
