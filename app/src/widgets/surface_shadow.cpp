#include "widgets/surface_shadow.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace quorvane::ui {

namespace {

// The usual conversion from a designer's blur radius to a Gaussian's sigma.
double sigmaFor(double blurRadius) {
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// One box blur pass over the alpha values, along each row or down each column. Both walk the
// data row by row: down the columns a running sum is kept per column, which reads memory in
// order where a column at a time would jump a whole row between reads.
void boxBlur(std::vector<float>& data, int width, int height, int radius, bool horizontal) {
    if (radius <= 0 || width <= 0 || height <= 0) {
        return;
    }
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const auto w = static_cast<std::size_t>(width);
    if (horizontal) {
        std::vector<float> line(w);
        for (int y = 0; y < height; ++y) {
            float* row = data.data() + static_cast<std::size_t>(y) * w;
            std::memcpy(line.data(), row, w * sizeof(float));
            float sum = 0;
            for (int i = 0; i <= radius && i < width; ++i) {
                sum += line[static_cast<std::size_t>(i)];
            }
            for (int i = 0; i < width; ++i) {
                row[i] = sum * scale;
                const int leaving = i - radius;
                const int entering = i + radius + 1;
                if (leaving >= 0) {
                    sum -= line[static_cast<std::size_t>(leaving)];
                }
                if (entering < width) {
                    sum += line[static_cast<std::size_t>(entering)];
                }
            }
        }
        return;
    }
    const std::vector<float> source = data;
    std::vector<float> sums(w, 0.0f);
    auto rowOf = [&](int y) { return source.data() + static_cast<std::size_t>(y) * w; };
    for (int y = 0; y <= radius && y < height; ++y) {
        const float* from = rowOf(y);
        for (std::size_t x = 0; x < w; ++x) {
            sums[x] += from[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        float* to = data.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            to[x] = sums[x] * scale;
        }
        const int leaving = y - radius;
        const int entering = y + radius + 1;
        if (leaving >= 0) {
            const float* from = rowOf(leaving);
            for (std::size_t x = 0; x < w; ++x) {
                sums[x] -= from[x];
            }
        }
        if (entering < height) {
            const float* from = rowOf(entering);
            for (std::size_t x = 0; x < w; ++x) {
                sums[x] += from[x];
            }
        }
    }
}

}  // namespace

int shadowPadding(const ShadowSpec& spec) {
    return static_cast<int>(std::ceil(3 * sigmaFor(spec.blurRadius)));
}

namespace {

// How much of the shadow covers each pixel (0 to 255), before its colour: one blur serves every
// colour of the same shape, so a surface whose shadow fades in and out makes no new one per
// frame.
QImage blurredCoverage(const QSize& cardSize, const ShadowSpec& spec) {
    const int pad = shadowPadding(spec);
    const int width = cardSize.width() + 2 * pad;
    const int height = cardSize.height() + 2 * pad;
    if (cardSize.isEmpty() || width <= 0 || height <= 0) {
        return {};
    }
    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawRoundedRect(QRectF(pad, pad, cardSize.width(), cardSize.height()), spec.cornerRadius,
                          spec.cornerRadius);
    }
    std::vector<float> alpha(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<std::size_t>(y * width + x)] = row[x];
        }
    }
    // Three box passes approximate the Gaussian closely.
    const double sigma = sigmaFor(spec.blurRadius);
    const int box =
        std::max(0, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, width, height, box, true);
        boxBlur(alpha, width, height, box, false);
    }
    for (int y = 0; y < height; ++y) {
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x] = static_cast<uchar>(std::clamp(
                static_cast<int>(std::lround(alpha[static_cast<std::size_t>(y * width + x)])), 0,
                255));
        }
    }
    return mask;
}

// The shadow's colour laid over its coverage.
QImage tinted(const QImage& coverage, const QColor& color) {
    if (coverage.isNull()) {
        return {};
    }
    QImage shadow(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    const double colorAlpha = color.alphaF();
    // One entry per coverage level instead of a multiplication per pixel.
    std::array<QRgb, 256> levels{};
    for (int level = 0; level < 256; ++level) {
        const int ai =
            std::clamp(static_cast<int>(std::lround(level / 255.0 * colorAlpha * 255)), 0, 255);
        levels[static_cast<std::size_t>(level)] =
            qPremultiply(qRgba(color.red(), color.green(), color.blue(), ai));
    }
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* from = coverage.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            to[x] = levels[from[x]];
        }
    }
    return shadow;
}

}  // namespace

QImage renderShadowExactly(const QSize& cardSize, const ShadowSpec& spec) {
    return tinted(blurredCoverage(cardSize, spec), spec.color);
}

namespace {

// Away from its rounded corners the shadow of a long card edge is one row (or column) repeated:
// a small card's shadow, its middle row and column stretched, gives the shadow of a card
// thousands of pixels tall for the cost of a small one. The small card is this long on a side.
int shortSide(const ShadowSpec& spec) {
    const int pad = shadowPadding(spec);
    const int steadyFromEdge = static_cast<int>(std::ceil(spec.cornerRadius)) + 2 * pad + 1;
    return 2 * steadyFromEdge + 1;
}

bool isStretched(int side, const ShadowSpec& spec) {
    return side > shortSide(spec) + 16;
}

// The size of the card whose exact shadow is the pattern for a card of `cardSize`.
QSize patternCardSize(const QSize& cardSize, const ShadowSpec& spec) {
    const int small = shortSide(spec);
    return {isStretched(cardSize.width(), spec) ? small : cardSize.width(),
            isStretched(cardSize.height(), spec) ? small : cardSize.height()};
}

// Which line of a pattern `patternLength` long gives line `i` of a shadow `length` long.
int patternLine(int patternLength, int length, int i) {
    const int middle = patternLength / 2;
    const int tail = patternLength - middle - 1;
    if (i < middle) {
        return i;
    }
    if (i >= length - tail) {
        return patternLength - (length - i);
    }
    return middle;
}

// Coverages by card size and shadow shape, shared by all casters: the cards of every page mostly
// come in a few sizes past stretching, so a page shown for the first time seldom blurs anything.
// A coverage is a byte a pixel and its colour is not part of it, so the few kept stay small.
struct CachedCoverage {
    QSize size;
    double blurRadius;
    double cornerRadius;
    QImage coverage;
};

QImage cachedPattern(const QSize& size, const ShadowSpec& spec) {
    static std::vector<CachedCoverage> cache;
    constexpr std::size_t kKept = 32;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->size == size && it->blurRadius == spec.blurRadius &&
            it->cornerRadius == spec.cornerRadius) {
            // Most recently used at the back.
            std::rotate(it, it + 1, cache.end());
            return tinted(cache.back().coverage, spec.color);
        }
    }
    QImage coverage = blurredCoverage(size, spec);
    if (cache.size() == kKept) {
        cache.erase(cache.begin());
    }
    cache.push_back({size, spec.blurRadius, spec.cornerRadius, coverage});
    return tinted(coverage, spec.color);
}

}  // namespace

QImage shadowPattern(const QSize& cardSize, const ShadowSpec& spec) {
    if (cardSize.isEmpty()) {
        return {};
    }
    return cachedPattern(patternCardSize(cardSize, spec), spec);
}

bool patternFits(const QImage& pattern, const QSize& cardSize, const ShadowSpec& spec) {
    const int pad = shadowPadding(spec);
    return !pattern.isNull() &&
           pattern.size() == patternCardSize(cardSize, spec) + QSize(2 * pad, 2 * pad);
}

QImage renderShadow(const QSize& cardSize, const ShadowSpec& spec) {
    const QImage part = shadowPattern(cardSize, spec);
    const int pad = shadowPadding(spec);
    const QSize size = cardSize + QSize(2 * pad, 2 * pad);
    if (part.isNull() || part.size() == size) {
        return part;
    }
    QImage shadow(size, part.format());
    std::vector<int> columns(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x) {
        columns[static_cast<std::size_t>(x)] = patternLine(part.width(), size.width(), x);
    }
    for (int y = 0; y < size.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(
            part.constScanLine(patternLine(part.height(), size.height(), y)));
        auto* to = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            to[x] = from[columns[static_cast<std::size_t>(x)]];
        }
    }
    return shadow;
}

void paintShadow(QPainter& painter, const QPointF& cardOrigin, const QSize& cardSize,
                 const ShadowSpec& spec, const QImage& pattern) {
    if (pattern.isNull()) {
        return;
    }
    const int pad = shadowPadding(spec);
    const QPointF topLeft = cardOrigin - QPointF(pad, pad) + spec.offset;
    const QSize size = cardSize + QSize(2 * pad, 2 * pad);
    if (pattern.size() == size) {
        painter.drawImage(topLeft, pattern);
        return;
    }
    // Along each side: the rounded ends as they are, the steady middle line repeated between
    // them, the same pixels as renderShadow's image. Unsmoothed scaling of one line copies it.
    struct Span {
        int from;
        int length;  // in the pattern
        int to;
        int stretched;  // in the shadow
    };
    auto spans = [](int patternLength, int length) {
        const int middle = patternLength / 2;
        const int tail = patternLength - middle - 1;
        if (patternLength == length) {
            return std::vector<Span>{{0, length, 0, length}};
        }
        return std::vector<Span>{{0, middle, 0, middle},
                                 {middle, 1, middle, length - middle - tail},
                                 {patternLength - tail, tail, length - tail, tail}};
    };
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Span& row : spans(pattern.height(), size.height())) {
        for (const Span& column : spans(pattern.width(), size.width())) {
            if (row.stretched <= 0 || column.stretched <= 0) {
                continue;
            }
            painter.drawImage(QRectF(topLeft.x() + column.to, topLeft.y() + row.to,
                                     column.stretched, row.stretched),
                              pattern, QRectF(column.from, row.from, column.length, row.length));
        }
    }
    painter.restore();
}

namespace {

bool isPainter(const QWidget* widget) {
    return dynamic_cast<const ShadowPainter*>(widget) != nullptr;
}

// The nearest ancestor that paints shadows, and the part of it where the caster's shadow may
// show: scroll viewports between the two clip the shadow as they clip the caster.
QWidget* owningPainter(QWidget* caster, QRect* visible) {
    std::vector<QWidget*> viewports;
    for (QWidget* current = caster->parentWidget(); current != nullptr;
         current = current->parentWidget()) {
        if (isPainter(current)) {
            QRect clip = current->rect();
            for (QWidget* viewport : viewports) {
                clip &= QRect(viewport->mapTo(current, QPoint(0, 0)), viewport->size());
            }
            *visible = clip;
            return current;
        }
        if (current->isWindow()) {
            return nullptr;
        }
        auto* area = qobject_cast<QAbstractScrollArea*>(current->parentWidget());
        if (area != nullptr && area->viewport() == current) {
            viewports.push_back(current);
        }
    }
    return nullptr;
}

// Further than this from its caster no shadow shows (the widest blur's reach plus its offset,
// with room to spare).
constexpr int kShadowReach = 128;

// Walks the visible widgets below `widget`, whose top-left corner lies at `offset` in the
// painter's coordinates. `clip` is the part of the painter where a shadow can still show: a
// scroll viewport narrows it, so the rows of a long list scrolled out of sight are not walked on
// every paint.
void collectCasters(QWidget* widget, const QPoint& offset, QRect clip, std::vector<QWidget*>& out) {
    auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
    if (area != nullptr && area->viewport() == widget) {
        clip &= QRect(offset, widget->size());
    }
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w->isWindow() || !w->isVisible()) {
            continue;
        }
        const QPoint origin = offset + w->pos();
        const QRect reach = QRect(origin, w->size())
                                .adjusted(-kShadowReach, -kShadowReach, kShadowReach, kShadowReach);
        if (!reach.intersects(clip)) {
            continue;
        }
        if (dynamic_cast<ShadowCaster*>(w) != nullptr) {
            out.push_back(w);
        }
        // Casters below another painter belong to that painter.
        if (!isPainter(w)) {
            collectCasters(w, origin, clip, out);
        }
    }
}

}  // namespace

void paintCasterShadows(QWidget* painterWidget, QPainter& painter) {
    std::vector<QWidget*> casters;
    // Only the part of the painter that is on screen: a card as tall as a long list, inside a
    // scroll area, shows a few of its rows at a time. A painter rendered off screen (a grab of a
    // hidden widget) has no visible part and is walked whole.
    QRect clip = painterWidget->visibleRegion().boundingRect();
    if (clip.isEmpty()) {
        clip = painterWidget->rect();
    }
    collectCasters(painterWidget, QPoint(0, 0), clip, casters);
    for (QWidget* widget : casters) {
        auto* caster = dynamic_cast<ShadowCaster*>(widget);
        QRect visible;
        if (owningPainter(widget, &visible) != painterWidget) {
            continue;
        }
        const ShadowSpec spec = caster->shadowSpec();
        if (spec.color.alpha() == 0) {
            continue;
        }
        QImage& cache = caster->shadowCache();
        if (caster->shadowCacheSpec() != spec || !patternFits(cache, widget->size(), spec)) {
            cache = shadowPattern(widget->size(), spec);
            caster->shadowCacheSpec() = spec;
        }
        if (cache.isNull()) {
            continue;
        }
        const QPoint origin = widget->mapTo(painterWidget, QPoint(0, 0));
        painter.save();
        painter.setClipRect(visible, Qt::IntersectClip);
        paintShadow(painter, origin, widget->size(), spec, cache);
        painter.restore();
    }
}

}  // namespace quorvane::ui
