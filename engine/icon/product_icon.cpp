#include "engine/icon/product_icon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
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

namespace {

// Draws a size only when something asks for it: a window icon wants a few sizes, a tray icon
// one, and an icon made but never shown (the tray's other look) costs nothing.
class ProductIconEngine : public QIconEngine {
public:
    explicit ProductIconEngine(const ProductIconColors& colors) : _colors(colors) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const int side = std::min(rect.width(), rect.height());
        painter->drawPixmap(rect.topLeft(), pixmap(QSize(side, side), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::max(1, std::min(size.width(), size.height()));
        auto drawn = _drawn.constFind(side);
        if (drawn != _drawn.constEnd()) {
            return *drawn;
        }
        // Bounded by the few sizes that desktops ask for; a stray size is drawn, not kept.
        QPixmap pixmap = drawProductIcon(side, _colors);
        if (_drawn.size() < kMaxKept) {
            _drawn.insert(side, pixmap);
        }
        return pixmap;
    }

    // What a desktop is offered up front (an X11 window sends every one of them to the server
    // when it is created); any other size is drawn when asked for.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : {16, 32, 48, 64, 128}) {
            sizes.append(QSize(side, side));
        }
        return sizes;
    }

    QString key() const override { return QStringLiteral("quorvane-product"); }
    QIconEngine* clone() const override { return new ProductIconEngine(_colors); }

private:
    static constexpr qsizetype kMaxKept = 8;
    ProductIconColors _colors;
    QMap<int, QPixmap> _drawn;
};

}  // namespace

QIcon productIcon(const ProductIconColors& colors) {
    return QIcon(new ProductIconEngine(colors));
}

}  // namespace quorvane::icon
