#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

class QPainter;
class QWidget;

namespace quorvane::ui {

// A soft drop shadow under a rounded card: colour, blur radius and offset as a designer gives
// them.
struct ShadowSpec {
    QColor color;
    double blurRadius = 0;
    QPointF offset;
    double cornerRadius = 0;
    bool operator==(const ShadowSpec&) const = default;
};

// Implemented by surfaces that cast a shadow. A widget cannot paint outside its own rectangle,
// so the nearest ancestor that paints shadows (the backdrop or an enclosing surface) draws the
// shadow into the space around the surface, beneath it.
class ShadowCaster {
public:
    virtual ~ShadowCaster() = default;
    virtual ShadowSpec shadowSpec() const = 0;
    // The painter's cached pattern (see shadowPattern), reused while it still fits.
    QImage& shadowCache() { return _shadowCache; }
    ShadowSpec& shadowCacheSpec() { return _shadowCacheSpec; }

private:
    QImage _shadowCache;
    ShadowSpec _shadowCacheSpec;
};

// Marks a widget that paints the shadows of the casters below it (up to the next painter).
class ShadowPainter {
public:
    virtual ~ShadowPainter() = default;
};

// The blurred rounded rectangle that `spec` describes, for a card of the given size; the image is
// larger than the card by the blur's reach on every side (see shadowPadding).
QImage renderShadow(const QSize& cardSize, const ShadowSpec& spec);
int shadowPadding(const ShadowSpec& spec);
// The same, blurred over the whole card rather than stretched from a short one (the reference
// the stretched shadow must match).
QImage renderShadowExactly(const QSize& cardSize, const ShadowSpec& spec);

// What paintShadow draws a card's shadow from: the whole shadow of a short card; for a tall one
// only the shadow of a short card of the same width, whose middle row paintShadow repeats. A
// pattern made for one size serves another when patternFits says so.
QImage shadowPattern(const QSize& cardSize, const ShadowSpec& spec);
bool patternFits(const QImage& pattern, const QSize& cardSize, const ShadowSpec& spec);
// Paints the shadow of a card of `cardSize` whose top-left corner is at `cardOrigin`, as
// renderShadow's image would, without making an image as tall as the card.
void paintShadow(QPainter& painter, const QPointF& cardOrigin, const QSize& cardSize,
                 const ShadowSpec& spec, const QImage& pattern);

// Paints the shadows of every visible caster whose nearest painting ancestor is `painterWidget`,
// clipped to what of each caster's surroundings is visible. Call before painting the content.
void paintCasterShadows(QWidget* painterWidget, QPainter& painter);

}  // namespace quorvane::ui
