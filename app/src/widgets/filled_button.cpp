/*
 * Implements a push button that paints itself entirely from the theme and can switch to a busy
 * state. The busy flag drives the enabled state, the spinner's visibility, the fill and the text
 * position together. The spinner is a child outside any layout, so placeSpinner has to run
 * whenever the label, the size or the busy state changes, and painting then aligns the label to
 * the spinner's geometry.
 */
#include "widgets/filled_button.h"

#include <QEvent>
#include <QPainter>

#include "styles/app_theme.h"
#include "widgets/focus_ring.h"
#include "widgets/progress_ring.h"

namespace quorvane::ui {

namespace {

constexpr int kSpinnerSize = 18;
constexpr int kSpinnerGap = 10;

}  // namespace

FilledButton::FilledButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent),
      _spinner(new ProgressRing(kSpinnerSize, appTheme().filledButton.foreground, 2.2, this)) {
    setFont(appTheme().font(TextRole::LabelLarge, appTheme().filledButton.weight));
    installFocusRingTracker();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this attribute Qt sends no HoverEnter or HoverLeave, which event() relies on.
    setAttribute(Qt::WA_Hover);
    _spinner->hide();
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
    if (busy == _busy) {
        return;
    }
    _busy = busy;
    // Ending the busy state enables the button, so a caller that wants it disabled must do that
    // afterwards.
    setEnabled(!busy);
    _spinner->setVisible(busy);
    placeSpinner();
    update();
}

QSize FilledButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int spinner = _busy ? kSpinnerSize + kSpinnerGap : 0;
    // A label 100 wide asks for 148, or 176 while busy.
    return {metrics.horizontalAdvance(text()) + spinner + 48,
            static_cast<int>(appTheme().filledButton.minimumHeight)};
}

QSize FilledButton::minimumSizeHint() const {
    return {80, static_cast<int>(appTheme().filledButton.minimumHeight)};
}

bool FilledButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
            _hovered = true;
            update();
            break;
        case QEvent::HoverLeave:
            _hovered = false;
            update();
            break;
        default:
            break;
    }
    // The base class still gets the hover events, along with everything else.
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
    // In a button 300 wide with a label of 100, the group is 128 wide and the spinner starts at
    // 86.
    _spinner->move((width() - groupWidth) / 2, (height() - kSpinnerSize) / 2);
}

void FilledButton::paintEvent(QPaintEvent*) {
    const FilledButtonTheme& style = appTheme().filledButton;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = style.background;
    // Pressed wins over hovered, and a disabled button never lightens under the pointer.
    if (isDown()) {
        fill = fill.darker(110);
    } else if (_hovered && isEnabled()) {
        fill = fill.lighter(106);
    }
    if (!isEnabled()) {
        // A busy button keeps its colour so the spinner reads as progress, not as disabled.
        fill = _busy ? withOpacity(fill, 0.85) : withOpacity(fill, 0.45);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), style.cornerRadius, style.cornerRadius);
    if (showsFocusRing(this) && !_busy) {
        painter.setPen(QPen(withOpacity(Qt::white, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring is inset by 3 and its radius shrinks by the same 3, so its corners run parallel
        // to the button's.
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), style.cornerRadius - 3,
                                style.cornerRadius - 3);
    }
    painter.setPen(style.foreground);
    painter.setFont(font());
    QRect textArea = rect();
    if (_busy) {
        // QRect::right() is the last column inside the rectangle, hence the + 1. A spinner 18 wide
        // at 86 ends at 103, so the label starts at 114.
        textArea.setLeft(_spinner->geometry().right() + 1 + kSpinnerGap);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
    } else {
        painter.drawText(textArea, Qt::AlignCenter, text());
    }
}

}  // namespace quorvane::ui
