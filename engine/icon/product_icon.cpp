#include "engine/icon/product_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace quorvane::icon {

ProductIconColors brandColors() {
    return {QColor(0x5B, 0x8C, 0xFF), QColor(0x2A, 0x56, 0xE0)};
}

QPixmap drawProductIcon(int size, const ProductIconColors& colors) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size, size);

    QLinearGradient fill(0, 0, 1, 1);
    fill.setColorAt(0, colors.top);
    fill.setColorAt(1, colors.bottom);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, 1, 1), 0.22, 0.22);
    painter.fillPath(square, fill);

    painter.setPen(QPen(Qt::white, 0.10, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0.47, 0.47), 0.22, 0.22);
    const double half = 0.05 * std::sqrt(2.0) / 2;
    QPainterPath tail;
    tail.moveTo(0.60 - 0.014 + half, 0.60 - 0.014 - half);
    tail.lineTo(0.60 + 0.12 + half, 0.60 + 0.12 - half);
    tail.lineTo(0.60 + 0.12 - half, 0.60 + 0.12 + half);
    tail.lineTo(0.60 - 0.014 - half, 0.60 - 0.014 + half);
    tail.closeSubpath();
    painter.fillPath(tail, Qt::white);
    return pixmap;
}

QIcon productIcon(const ProductIconColors& colors) {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(drawProductIcon(size, colors));
    }
    return icon;
}

}  // namespace quorvane::icon
