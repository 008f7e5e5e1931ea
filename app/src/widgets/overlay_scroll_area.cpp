/*
 * Mirrors the area's own vertical bar in a second bar laid over the right edge. Range and steps
 * flow one way, from the inner bar through syncOverlay, while the position flows both ways, so
 * dragging the overlay scrolls the content.
 */
#include "widgets/overlay_scroll_area.h"

#include <QScrollBar>

namespace quorvane::ui {

OverlayScrollArea::OverlayScrollArea(QWidget* parent)
    : QScrollArea(parent), _overlay(new QScrollBar(Qt::Vertical, this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own bar keeps the range and the position but is never laid out beside the
    // viewport; the overlay mirrors it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar* inner = verticalScrollBar();
    connect(inner, &QScrollBar::rangeChanged, this, &OverlayScrollArea::syncOverlay);
    // This pair of connections cannot loop, because setValue emits valueChanged only when the
    // value changes.
    connect(inner, &QScrollBar::valueChanged, _overlay, &QScrollBar::setValue);
    connect(_overlay, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    _overlay->hide();
}

void OverlayScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    syncOverlay();
}

void OverlayScrollArea::syncOverlay() {
    const QScrollBar* inner = verticalScrollBar();
    // The range goes before the value, since setValue clamps to the range in force.
    _overlay->setRange(inner->minimum(), inner->maximum());
    _overlay->setPageStep(inner->pageStep());
    _overlay->setSingleStep(inner->singleStep());
    _overlay->setValue(inner->value());
    // Polishing applies the style first, so the size hint gives the styled width.
    _overlay->ensurePolished();
    const int barWidth = _overlay->sizeHint().width();
    _overlay->setGeometry(width() - barWidth, 0, barWidth, height());
    _overlay->setVisible(inner->maximum() > inner->minimum());
    _overlay->raise();
}

}  // namespace quorvane::ui
