/*
 * Queues messages and paints one at a time as a bubble at the bottom of a widget that covers its
 * host. showMessage starts the queue only when no message is current; showNext takes the head,
 * raises the overlay and starts the fade and the timer. The timeout calls dismissCurrent, which
 * returns to showNext until the queue is empty and the overlay hides. _current decides whether
 * anything is painted.
 */
#include "widgets/snack_overlay.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "styles/app_theme.h"
#include "widgets/surface_shadow.h"

namespace quorvane::ui {

namespace {

constexpr int kMargin = 16;
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 14;

// Lifts the floating message off the page the way cards are lifted, only a little stronger.
ShadowSpec snackShadow(double cornerRadius) {
    return ShadowSpec{palette::kShadowFloating, 18, QPointF(0, 6), cornerRadius};
}

}  // namespace

SnackOverlay::SnackOverlay(QWidget* host, int displayMs)
    : QWidget(host), _timer(new QTimer(this)), _fade(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(appTheme().font(TextRole::BodyMedium, appTheme().snack.weight));
    _timer->setSingleShot(true);
    _timer->setInterval(displayMs);
    connect(_timer, &QTimer::timeout, this, &SnackOverlay::dismissCurrent);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(160);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

bool SnackOverlay::isAnimating() const {
    return _fade->state() == QAbstractAnimation::Running;
}

void SnackOverlay::showMessage(const QString& text) {
    showMessage(text, appTheme().snack.background);
}

void SnackOverlay::showMessage(const QString& text, const QColor& background) {
    _queue.append(SnackMessage{text, background});
    if (!_current.has_value()) {
        showNext();
    }
}

void SnackOverlay::dismissCurrent() {
    // With an empty queue showNext does not restart the timer, so it is stopped here.
    _timer->stop();
    _current.reset();
    showNext();
}

// The history is kept; only the current and waiting messages go.
void SnackOverlay::clear() {
    _timer->stop();
    _queue.clear();
    _current.reset();
    hide();
}

void SnackOverlay::showNext() {
    if (_queue.isEmpty()) {
        hide();
        return;
    }
    _current = _queue.takeFirst();
    _history.append(*_current);
    setAccessibleDescription(_current->text);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // start() does nothing on a running animation, so it is stopped first to let each message fade
    // in from the beginning.
    _fade->stop();
    _fade->start();
    _timer->start();
    update();
    // Emitted last, so that a slot asking for current() or bubbleRect() already sees the new
    // message.
    emit messageShown(*_current);
}

bool SnackOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // New screens are added under the overlay; keep the message on top.
            QTimer::singleShot(0, this, [this] { raise(); });
        }
    }
    // Events are only observed: the base class returns false, so the host still receives them.
    return QWidget::eventFilter(watched, event);
}

QRect SnackOverlay::textRect(int width) const {
    // An overlay 400 wide leaves 400 - 32 - 36 = 332 for the text; a very narrow one still gets
    // 40.
    const int textWidth = std::max(40, width - 2 * kMargin - 2 * kPaddingX);
    const QFontMetrics metrics(font());
    return metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                _current ? _current->text : QString());
}

QRect SnackOverlay::bubbleRect() const {
    if (!_current.has_value()) {
        return {};
    }
    const QRect text = textRect(width());
    // Text 20 high gives 20 + 28 = 48, the minimum, and 60 gives 88. The bottom edge stays put, so
    // longer messages grow upwards.
    const int height = std::max(48, text.height() + 2 * kPaddingY);
    return {kMargin, this->height() - kMargin - height, width() - 2 * kMargin, height};
}

void SnackOverlay::paintEvent(QPaintEvent*) {
    if (!_current.has_value()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = _fade->currentValue().isValid() ? _fade->currentValue().toDouble() : 1;
    painter.setOpacity(progress);
    // The bubble rises as it fades in: 12 lower at progress 0, 6 lower at 0.5, in place at 1.
    const QRect bubble = bubbleRect().translated(0, static_cast<int>((1 - progress) * 12));
    const double radius = appTheme().snack.cornerRadius;
    const ShadowSpec shadow = snackShadow(radius);
    const int pad = shadowPadding(shadow);
    // A null image has size 0 by 0, so the first paint renders the shadow and the later frames of
    // the fade reuse it.
    if (_shadowCache.size() != bubble.size() + QSize(2 * pad, 2 * pad)) {
        _shadowCache = renderShadow(bubble.size(), shadow);
    }
    // The image exceeds the bubble by pad on each side, so it starts that much further up and
    // left.
    painter.drawImage(QPointF(bubble.left() - pad, bubble.top() - pad) + shadow.offset,
                      _shadowCache);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_current->background);
    painter.drawRoundedRect(QRectF(bubble), radius, radius);
    painter.setPen(appTheme().snack.foreground);
    painter.setFont(font());
    painter.drawText(bubble.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, _current->text);
}

}  // namespace quorvane::ui
