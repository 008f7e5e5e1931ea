/*
 * Paints a page background in layers from back to front: the diagonal wash, three radial glows,
 * the ruled lines, then whatever paintCasterShadows adds. Free functions work out the glow and
 * rule geometry from the page size, and paintEvent calls them again on each repaint. The widget
 * holds one content child that fills it, and Qt paints that child after the backdrop, so content
 * covers these layers.
 */
#include "widgets/app_backdrop.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "styles/app_theme.h"

namespace quorvane::ui {

std::array<BackdropGlow, 3> backdropGlows(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    return {{
        // 300 across, 120 past the top edge and 70 past the right edge.
        {QRectF(w + 70 - 300, -120, 300, 300), withOpacity(palette::kGlow, 0.20)},
        // 200 across, 60 past the left edge, 160 below the top.
        {QRectF(-60, 160, 200, 200), withOpacity(palette::kSuccess, 0.08)},
        // 240 across, 10 past the right edge and 110 past the bottom edge.
        {QRectF(w + 10 - 240, h + 110 - 240, 240, 240), withOpacity(palette::kAccent, 0.08)},
    }};
}

std::vector<QRectF> backdropRules(const QSizeF& size, double devicePixelRatio) {
    // Whole device pixels for every line: at 125 % or 175 % an unsnapped 1-unit line would cover
    // one pixel here and two there.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // At a ratio of 1.25 the thickness is 1 / 1.25 = 0.8 units, one device pixel; at 1.75 it is 2
    // / 1.75, two pixels. The line at y = 42 moves from 52.5 to pixel 53 at 1.25, which is 42.4
    // units.
    const double thickness = std::max(1.0, std::round(ratio)) / ratio;
    std::vector<QRectF> lines;
    for (int y = 0; y < size.height(); y += AppBackdrop::kRuleSpacing) {
        const double top = std::round(y * ratio) / ratio;
        lines.emplace_back(0, top, size.width(), thickness);
    }
    return lines;
}

AppBackdrop::AppBackdrop(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

void AppBackdrop::setContent(QWidget* content) {
    if (_content == content) {
        return;
    }
    // Deleting a null pointer does nothing, and the QPointer has already cleared itself if the old
    // content was destroyed elsewhere.
    delete _content.data();
    _content = content;
    if (content != nullptr) {
        content->setParent(this);
        layout()->addWidget(content);
        // A child added to a parent that is already visible stays hidden until it is shown.
        content->show();
    }
}

void AppBackdrop::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the exposed region is painted, but the gradients span the full rect, so partial
    // repaints match their surroundings.
    painter.setClipRegion(event->region());
    const QRectF bounds = rect();

    QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
    wash.setColorAt(0.0, palette::kWashStart);
    wash.setColorAt(0.5, palette::kWashMiddle);
    wash.setColorAt(1.0, palette::kWashEnd);
    painter.fillRect(bounds, wash);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const BackdropGlow& glow : backdropGlows(bounds.size())) {
        QRadialGradient gradient(glow.bounds.center(), glow.bounds.width() / 2);
        QColor rim = glow.color;
        rim.setAlpha(0);
        gradient.setColorAt(0, glow.color);
        gradient.setColorAt(1, rim);
        painter.setBrush(gradient);
        painter.drawEllipse(glow.bounds);
    }

    // Smoothing would blur the edges that backdropRules has snapped to device pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor rule = withOpacity(palette::kLine, 0.38);
    for (const QRectF& line : backdropRules(bounds.size(), painter.deviceTransform().m22())) {
        painter.fillRect(line, rule);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    paintCasterShadows(this, painter);
}

}  // namespace quorvane::ui
