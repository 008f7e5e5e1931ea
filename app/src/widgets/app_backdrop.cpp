#include "widgets/app_backdrop.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "styles/app_theme.h"

namespace quorvane::ui {

std::array<BackdropGlow, 3> backdropGlows(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    return {{
        // 300 across, 120 past the top edge and 70 past the right edge.
        {QRectF(w + 70 - 300, -120, 300, 300), withOpacity(QColor::fromRgba(0xFFB6CBFF), 0.20)},
        // 200 across, 60 past the left edge, 160 below the top.
        {QRectF(-60, 160, 200, 200), withOpacity(palette::kSuccess, 0.08)},
        // 240 across, 10 past the right edge and 110 past the bottom edge.
        {QRectF(w + 10 - 240, h + 110 - 240, 240, 240), withOpacity(palette::kAccent, 0.08)},
    }};
}

AppBackdrop::AppBackdrop(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

void AppBackdrop::setContent(QWidget* content) {
    if (content_ == content) {
        return;
    }
    delete content_.data();
    content_ = content;
    if (content != nullptr) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
}

void AppBackdrop::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRectF bounds = rect();

    QLinearGradient wash(bounds.topLeft(), bounds.bottomRight());
    wash.setColorAt(0.0, QColor::fromRgba(0xFFF7F9FD));
    wash.setColorAt(0.5, QColor::fromRgba(0xFFF2F5FB));
    wash.setColorAt(1.0, QColor::fromRgba(0xFFEEF3FA));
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

    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor rule = withOpacity(palette::kLine, 0.38);
    for (int y = 0; y < height(); y += kRuleSpacing) {
        painter.fillRect(QRect(0, y, width(), 1), rule);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    paintCasterShadows(this, painter);
}

}  // namespace quorvane::ui
