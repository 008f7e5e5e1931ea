#include "widgets/rounded_box.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::ui {

namespace {

struct Patch {
    QSize size;
    double radius;
    QRgb fill;
    QRgb border;
    double ratio;
    QImage image;
};

// The box at `size` itself: its corners are the box's corners, its middle row and column the
// box's straight sides.
QImage drawPatch(const QSize& size, double radius, const QColor& fill, const QColor& border,
                 double ratio) {
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5),
                            radius, radius);
    return image;
}

const QImage& cachedPatch(const QSize& size, double radius, const QColor& fill,
                          const QColor& border, double ratio) {
    // A page uses a handful of boxes (tile states, badge, pill colours); a few more are kept so
    // that switching pages does not draw them again.
    static std::vector<Patch> cache;
    constexpr std::size_t kKept = 24;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->size == size && it->radius == radius && it->fill == fill.rgba() &&
            it->border == border.rgba() && it->ratio == ratio) {
            std::rotate(it, it + 1, cache.end());
            return cache.back().image;
        }
    }
    if (cache.size() == kKept) {
        cache.erase(cache.begin());
    }
    cache.push_back({size, radius, fill.rgba(), border.rgba(), ratio,
                     drawPatch(size, radius, fill, border, ratio)});
    return cache.back().image;
}

struct Span {
    int from;    // in the patch, logical units
    int length;  // in the patch
    int to;      // in the box
    int stretched;
};

std::vector<Span> spans(int patchLength, int length) {
    if (patchLength == length) {
        return {{0, length, 0, length}};
    }
    const int middle = patchLength / 2;
    const int tail = patchLength - middle - 1;
    return {{0, middle, 0, middle},
            {middle, 1, middle, length - middle - tail},
            {patchLength - tail, tail, length - tail, tail}};
}

}  // namespace

void paintRoundedBox(QPainter& painter, const QRect& rect, double radius, const QColor& fill,
                     const QColor& border) {
    if (rect.isEmpty()) {
        return;
    }
    // Past the rounded corner and its antialiased edge, every row (column) is the same.
    const int side = 2 * (static_cast<int>(std::ceil(radius)) + 2) + 1;
    const QSize size(std::min(rect.width(), side), std::min(rect.height(), side));
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& patch = cachedPatch(size, radius, fill, border, ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Span& row : spans(size.height(), rect.height())) {
        for (const Span& column : spans(size.width(), rect.width())) {
            if (row.stretched <= 0 || column.stretched <= 0) {
                continue;
            }
            painter.drawImage(
                QRectF(rect.x() + column.to, rect.y() + row.to, column.stretched, row.stretched),
                patch,
                QRectF(column.from * ratio, row.from * ratio, column.length * ratio,
                       row.length * ratio));
        }
    }
    painter.restore();
}

}  // namespace quorvane::ui
