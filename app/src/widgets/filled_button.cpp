#include "widgets/filled_button.h"

#include <QEvent>
#include <QPainter>

#include "styles/app_theme.h"
#include "widgets/progress_ring.h"

namespace quorvane::ui {

namespace {

constexpr int kSpinnerSize = 18;
constexpr int kSpinnerGap = 10;

const AppTheme& theme() {
    static const AppTheme value = buildAppTheme();
    return value;
}

}  // namespace

FilledButton::FilledButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      spinner_(new ProgressRing(kSpinnerSize, theme().filledButton.foreground, 2.2, this)) {
    QFont font = theme().font(TextRole::LabelLarge, theme().filledButton.weight);
    font.setPixelSize(15);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    spinner_->hide();
}

void FilledButton::setLabel(const QString& text) {
    if (text == this->text()) {
        return;
    }
    setText(text);
    placeSpinner();
    updateGeometry();
}

void FilledButton::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    setEnabled(!busy);
    spinner_->setVisible(busy);
    placeSpinner();
    update();
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int spinner = busy_ ? kSpinnerSize + kSpinnerGap : 0;
    return {metrics.horizontalAdvance(text()) + spinner + 48,
            static_cast<int>(theme().filledButton.minimumHeight)};
}

QSize FilledButton::minimumSizeHint() const {
    return {80, static_cast<int>(theme().filledButton.minimumHeight)};
}

bool FilledButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            hovered_ = true;
            update();
            break;
        case QEvent::HoverLeave:
            hovered_ = false;
            update();
            break;
        default:
            break;
    }
    return QPushButton::event(event);
}

void FilledButton::resizeEvent(QResizeEvent* event) {
    placeSpinner();
    QPushButton::resizeEvent(event);
}

void FilledButton::placeSpinner() {
    // The spinner and the label sit together in the middle of the button.
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    const int groupWidth = kSpinnerSize + kSpinnerGap + textWidth;
    spinner_->move((width() - groupWidth) / 2, (height() - kSpinnerSize) / 2);
}

void FilledButton::paintEvent(QPaintEvent*) {
    const FilledButtonTheme& style = theme().filledButton;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style.background;
    if (isDown()) {
        fill = fill.darker(110);
    } else if (hovered_ && isEnabled()) {
        fill = fill.lighter(106);
    }
    if (!isEnabled()) {
        // A busy button keeps its colour so the spinner reads as progress, not as disabled.
        fill = busy_ ? withOpacity(fill, 0.85) : withOpacity(fill, 0.45);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), style.cornerRadius, style.cornerRadius);
    if (hasFocus() && !busy_) {
        painter.setPen(QPen(withOpacity(Qt::white, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), style.cornerRadius - 3,
                                style.cornerRadius - 3);
    }
    painter.setPen(style.foreground);
    painter.setFont(font());
    QRect textArea = rect();
    if (busy_) {
        textArea.setLeft(spinner_->geometry().right() + 1 + kSpinnerGap);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
    } else {
        painter.drawText(textArea, Qt::AlignCenter, text());
    }
}

}  // namespace quorvane::ui
