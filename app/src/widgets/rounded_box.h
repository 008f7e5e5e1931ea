#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace quorvane::ui {

// Paints what
//     painter.setPen(QPen(border, 1)); painter.setBrush(fill);
//     painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
// paints, antialiased, from a small image of the box's corners kept per radius and colours, its
// straight middle stretched. A long list of tiles and pills scrolls without rasterising a rounded
// outline for each of them at every frame.
void paintRoundedBox(QPainter& painter, const QRect& rect, double radius, const QColor& fill,
                     const QColor& border);

}  // namespace quorvane::ui
