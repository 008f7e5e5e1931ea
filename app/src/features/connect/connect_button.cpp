/*
 * Paints a round button by hand and moves its colours smoothly from one look to the next.
 * setLook() picks the target colours, the animation blends from the colours on screen towards
 * them, and paintEvent() draws whatever blend is current. Whether the button reacts is a separate
 * matter: setInteractive() sets a flag that the mouse and key handling consult, and it changes
 * neither the look nor the enabled state.
 */
#include "features/connect/connect_button.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "features/shell/home_icons.h"
#include "styles/app_theme.h"
#include "widgets/focus_ring.h"
#include "widgets/surface_shadow.h"

namespace quorvane::ui::connect {

namespace {

// Mixes each channel in a straight line, opacity included: t = 0 gives from, t = 1 gives to, and
// an alpha going from 0 to 0.18 is at 0.09 halfway. t must stay within 0 to 1, as it does with the
// easing curve used here.
QColor blend(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())),
                            static_cast<float>(mix(from.alphaF(), to.alphaF())));
}

ConnectLookColors blend(const ConnectLookColors& from, const ConnectLookColors& to, double t) {
    ConnectLookColors out;
    out.fill = blend(from.fill, to.fill, t);
    out.ring = blend(from.ring, to.ring, t);
    out.icon = blend(from.icon, to.icon, t);
    out.label = blend(from.label, to.label, t);
    // A shadow that fades out keeps its hue instead of turning grey through black.
    const QColor fromShadow = from.shadow.alpha() == 0 ? withOpacity(to.shadow, 0) : from.shadow;
    // Example: from the disabled look, whose shadow is transparent, to the connected one, the
    // start colour becomes the accent at opacity 0, so only the opacity grows.
    const QColor toShadow = to.shadow.alpha() == 0 ? withOpacity(from.shadow, 0) : to.shadow;
    out.shadow = blend(fromShadow, toShadow, t);
    // The icon swaps halfway through.
    out.shieldIcon = t < 0.5 ? from.shieldIcon : to.shieldIcon;
    return out;
}

}  // namespace

ConnectButton::ConnectButton(QWidget* parent)
    : QAbstractButton(parent), _animation(new QVariantAnimation(this)) {
    // All three start at the same look, so the first paint has real colours and the first
    // setLook() has a valid starting point.
    _from = _to = _current = connectLookColors(_look);
    installFocusRingTracker();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setDuration(kAnimationMs);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _current = blend(_from, _to, value.toDouble());
        update();
    });
    // Lands on the exact target colours, free of rounding from the blend. Stopping the animation
    // partway does not emit finished(), so an interrupted change does not jump to its end.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _current = _to;
        update();
    });
}

void ConnectButton::setLook(ConnectLook look) {
    // Callers may pass the current look again and again; a running animation is not restarted.
    if (look == _look) {
        return;
    }
    _look = look;
    _to = connectLookColors(look);
    _animation->stop();
    // A hidden button takes the new colours at once, so it does not appear in the middle of a
    // change nobody saw begin.
    if (!isVisible()) {
        _from = _current = _to;
        update();
        return;
    }
    // Starts from the colours on screen, not from those of the old look, so a change that
    // interrupts another continues without a jump.
    _from = _current;
    _animation->start();
}

void ConnectButton::setInteractive(bool interactive) {
    _interactive = interactive;
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool ConnectButton::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

QSize ConnectButton::sizeHint() const {
    // 188 plus 30 on each side gives 248, the room the shadow needs, since painting is clipped to
    // the widget.
    return {kDiameter + 2 * kShadowMargin, kDiameter + 2 * kShadowMargin};
}

QRectF ConnectButton::circleRect() const {
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - kDiameter / 2.0, centre.y() - kDiameter / 2.0, double(kDiameter),
            double(kDiameter)};
}

// Compares squared distances from the centre with the squared radius, 94 * 94 = 8836. A click at
// the corner of the surrounding square is 94 away in both directions, 17672 in all, and misses.
bool ConnectButton::hitButton(const QPoint& pos) const {
    if (!_interactive) {
        return false;
    }
    const QRectF circle = circleRect();
    const QPointF d = QPointF(pos) - circle.center();
    const double r = circle.width() / 2;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void ConnectButton::keyPressEvent(QKeyEvent* event) {
    const bool pressKey = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                          event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select;
    // The key is accepted although nothing happens; otherwise it would travel on to the parent
    // widget.
    if (pressKey && !_interactive) {
        event->accept();
        return;
    }
    // Space is a button's own key; Enter presses it too, as on the desktop's default buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ConnectButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    const ConnectLookColors& colors = _current;

    if (colors.shadow.alpha() > 0) {
        const ShadowSpec spec{colors.shadow, 24, QPointF(0, 14), kDiameter / 2.0};
        const QImage shadow = renderShadow(circle.size().toSize(), spec);
        const int pad = shadowPadding(spec);
        // The image reaches pad beyond the circle on every side, so it is moved back by pad before
        // the shadow's own offset is added.
        painter.drawImage(circle.topLeft() + spec.offset - QPointF(pad, pad), shadow);
    }

    // The ring is the border of the circle, drawn inside it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.ring);
    painter.drawEllipse(circle);
    painter.setBrush(colors.fill);
    // Covers the ring's disc except for its outer 10 units, leaving a fill 168 across.
    painter.drawEllipse(circle.adjusted(kRing, kRing, -kRing, -kRing));

    if (showsFocusRing(this)) {
        painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(-5, -5, 5, 5));
    }

    const AppTheme& theme = appTheme();
    QFont labelFont = theme.font(TextRole::TitleLarge, Weight::Heavy);
    labelFont.setPixelSize(20);
    const QFontMetricsF metrics(labelFont);
    const double iconSize = 42;
    const double gap = 10;
    const double blockHeight = iconSize + gap + metrics.height();
    // Icon, gap and label are centred as one block. With a label 24 high the block is 42 + 10 + 24
    // = 76, so the icon starts 38 above the centre.
    const double top = circle.center().y() - blockHeight / 2;
    home::paintIcon(painter, colors.shieldIcon ? home::Icon::Shield : home::Icon::Power,
                    QRectF(circle.center().x() - iconSize / 2, top, iconSize, iconSize),
                    colors.icon);
    painter.setFont(labelFont);
    painter.setPen(colors.label);
    painter.drawText(QRectF(circle.left(), top + iconSize + gap, circle.width(), metrics.height()),
                     Qt::AlignCenter, text());
}

}  // namespace quorvane::ui::connect
