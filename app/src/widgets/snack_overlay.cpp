#include "widgets/snack_overlay.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "styles/app_theme.h"

namespace quorvane::ui {

namespace {

constexpr int kMargin = 16;
constexpr int kPaddingX = 18;
constexpr int kPaddingY = 14;

const AppTheme& theme() {
    static const AppTheme value = buildAppTheme();
    return value;
}

}  // namespace

SnackOverlay::SnackOverlay(QWidget* host, int displayMs)
    : QWidget(host), timer_(new QTimer(this)), fade_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(theme().font(TextRole::BodyMedium, theme().snack.weight));
    timer_->setSingleShot(true);
    timer_->setInterval(displayMs);
    connect(timer_, &QTimer::timeout, this, &SnackOverlay::dismissCurrent);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(160);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    host->installEventFilter(this);
    setGeometry(host->rect());
    hide();
}

bool SnackOverlay::isAnimating() const {
    return fade_->state() == QAbstractAnimation::Running;
}

void SnackOverlay::showMessage(const QString& text) {
    showMessage(text, theme().snack.background);
}

void SnackOverlay::showMessage(const QString& text, const QColor& background) {
    queue_.append(SnackMessage{text, background});
    if (!current_.has_value()) {
        showNext();
    }
}

void SnackOverlay::dismissCurrent() {
    timer_->stop();
    current_.reset();
    showNext();
}

void SnackOverlay::clear() {
    timer_->stop();
    queue_.clear();
    current_.reset();
    hide();
}

void SnackOverlay::showNext() {
    if (queue_.isEmpty()) {
        hide();
        return;
    }
    current_ = queue_.takeFirst();
    history_.append(*current_);
    setAccessibleDescription(current_->text);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    fade_->stop();
    fade_->start();
    timer_->start();
    update();
    emit messageShown(*current_);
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
    return QWidget::eventFilter(watched, event);
}

QRect SnackOverlay::textRect(int width) const {
    const int textWidth = std::max(40, width - 2 * kMargin - 2 * kPaddingX);
    const QFontMetrics metrics(font());
    return metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                current_ ? current_->text : QString());
}

QRect SnackOverlay::bubbleRect() const {
    if (!current_.has_value()) {
        return {};
    }
    const QRect text = textRect(width());
    const int height = std::max(48, text.height() + 2 * kPaddingY);
    return {kMargin, this->height() - kMargin - height, width() - 2 * kMargin, height};
}

void SnackOverlay::paintEvent(QPaintEvent*) {
    if (!current_.has_value()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = fade_->currentValue().isValid() ? fade_->currentValue().toDouble() : 1;
    painter.setOpacity(progress);
    const QRect bubble = bubbleRect().translated(0, static_cast<int>((1 - progress) * 12));
    const double radius = theme().snack.cornerRadius;
    // A faint shadow lifts the floating message off the page.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(19, 30, 49, 28));
    painter.drawRoundedRect(QRectF(bubble).translated(0, 4).adjusted(-1, 0, 1, 2), radius, radius);
    painter.setBrush(current_->background);
    painter.drawRoundedRect(QRectF(bubble), radius, radius);
    painter.setPen(theme().snack.foreground);
    painter.setFont(font());
    painter.drawText(bubble.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, current_->text);
}

}  // namespace quorvane::ui
