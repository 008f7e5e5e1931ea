/*
 * Implements a text input whose label moves from inside the box up onto its top border. A child
 * QLineEdit does the editing, while the widget paints the box, label and error line around it.
 * Focus changes, seen through an event filter, and text changes both call updateFloat and then
 * updatePlaceholder, in that order, because the second reads the state the first sets. The
 * animation's value, 0 at rest and 1 when floating, drives the label's size and position and the
 * gap in the border.
 */
#include "widgets/text_field.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "styles/app_theme.h"

namespace quorvane::ui {

namespace {

constexpr int kFloatSpace = 8;  // room above the box for the floating label's upper half
constexpr int kErrorGap = 6;
constexpr double kRestingLabelSize = 16;
constexpr double kFloatingLabelSize = 12;

QFont labelFont(double pixelSize) {
    QFont font = appTheme().font(TextRole::BodyLarge);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // The cast drops the fraction, so the label grows and shrinks in whole pixels: 15.6 becomes
    // 15.
    font.setPixelSize(static_cast<int>(pixelSize));
    return font;
}

QFont errorFont() {
    return appTheme().font(TextRole::BodySmall);
}

}  // namespace

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent),
      _label(label),
      _editor(new QLineEdit(this)),
      _float(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_Hover);
    // Focus given to the field lands in the editor, which is why focus is queried on the editor
    // throughout.
    setFocusProxy(_editor);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _editor->setFrame(false);
    _editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    _editor->setAccessibleName(label);
    QFont font = appTheme().font(TextRole::BodyLarge);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    _editor->setFont(font);
    QPalette pal = _editor->palette();
    // The editor lies on top of the painted box, so its own background must let the fill show
    // through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, palette::kInk);
    pal.setColor(QPalette::PlaceholderText, appTheme().input.hintColor);
    _editor->setPalette(pal);
    _editor->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    _editor->installEventFilter(this);

    _float->setDuration(150);
    _float->setEasingCurve(QEasingCurve::OutCubic);
    connect(_float, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The hint is held back while the label moves; this call lets it appear once the animation has
    // stopped.
    connect(_float, &QVariantAnimation::finished, this, [this] { updatePlaceholder(); });
    connect(_editor, &QLineEdit::textChanged, this, [this] {
        updateFloat();
        updatePlaceholder();
    });
    // Forwarded from textEdited, which fires for user input but not for setText, unlike
    // textChanged above.
    connect(_editor, &QLineEdit::textEdited, this, &TextField::textEdited);
    updateFloat();
    _float->setCurrentTime(_float->duration());
}

void TextField::setHint(const QString& hint) {
    _hint = hint;
    updatePlaceholder();
}

// No value means no error; an empty string still counts as one and reserves the line. Replacing
// one message with another leaves the height alone, so only its appearance or removal triggers a
// new layout.
void TextField::setError(const std::optional<QString>& error) {
    if (error == _error) {
        return;
    }
    const bool heightChanges = error.has_value() != _error.has_value();
    _error = error;
    _editor->setAccessibleDescription(error.value_or(QString()));
    if (heightChanges) {
        updateGeometry();
    }
    update();
}

void TextField::setObscured(bool obscured) {
    _editor->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (obscured) {
        // CJK fonts draw the bullet full width; a Latin face keeps hidden text compact.
        QFont font = _editor->font();
        QStringList families = {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                                QStringLiteral("DejaVu Sans")};
        // The theme's families follow as fallbacks for characters the Latin faces lack.
        families.append(appTheme().fontFamilies);
        font.setFamilies(families);
        _editor->setFont(font);
        // Replaces the whole style sheet, so the constructor's rules are repeated here.
        _editor->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0;"
                           " lineedit-password-character: 8226; }"));
    }
}

void TextField::setNextField(TextField* next) {
    // With next as the context object, the connection ends when that field is destroyed. The Tab
    // reason makes the line edit select its text, as tabbing into it would.
    connect(_editor, &QLineEdit::returnPressed, next,
            [next] { next->editor()->setFocus(Qt::TabFocusReason); });
}

bool TextField::isLabelFloating() const {
    // Gives the state the label is heading for, so it is already true while the label is still on
    // its way up.
    return _floating;
}

bool TextField::isAnimating() const {
    return _float->state() == QAbstractAnimation::Running;
}

QSize TextField::sizeHint() const {
    int height = kFloatSpace + kBoxHeight;
    // One extra line, present only while there is an error.
    if (_error.has_value()) {
        height += kErrorGap + QFontMetrics(errorFont()).height();
    }
    return {280, height};
}

QSize TextField::minimumSizeHint() const {
    return {120, sizeHint().height()};
}

QRectF TextField::boxRect() const {
    // Inset by half a pixel for a 1 px stroke: at a width of 280 the box runs from 0.5 to 279.5,
    // with its top at 8.5.
    return QRectF(0.5, kFloatSpace + 0.5, width() - 1.0, kBoxHeight - 1.0);
}

void TextField::updateFloat() {
    const bool shouldFloat = _editor->hasFocus() || !_editor->text().isEmpty();
    // Without this return every keystroke would restart the animation.
    if (shouldFloat == _floating) {
        return;
    }
    _floating = shouldFloat;
    // Starts from where the label is now, so a reversal does not jump: losing focus at 0.6 in an
    // empty field runs from 0.6 back to 0.
    const double from = _float->currentValue().isValid() ? _float->currentValue().toDouble() : 0;
    _float->stop();
    _float->setStartValue(from);
    _float->setEndValue(shouldFloat ? 1.0 : 0.0);
    _float->start();
}

void TextField::updatePlaceholder() {
    // The hint only shows once the label has moved out of the way.
    const bool labelAway = _floating && _float->state() != QAbstractAnimation::Running;
    _editor->setPlaceholderText(_editor->hasFocus() && labelAway ? _hint : QString());
}

void TextField::resizeEvent(QResizeEvent* event) {
    const int lineHeight = _editor->sizeHint().height();
    const int padding = static_cast<int>(appTheme().input.padding);
    _editor->setGeometry(padding, kFloatSpace + (kBoxHeight - lineHeight) / 2,
                         std::max(0, width() - 2 * padding), lineHeight);
    QWidget::resizeEvent(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateFloat();
        updatePlaceholder();
        // Needed even when the label stays put, as in a field with text, because the border
        // depends on focus.
        update();
    }
    // The event is passed on, so the editor still handles its focus change.
    return QWidget::eventFilter(watched, event);
}

void TextField::mousePressEvent(QMouseEvent* event) {
    // Clicks on the padding or the space around the editor arrive here and are turned into focus
    // for it.
    _editor->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TextField::paintEvent(QPaintEvent*) {
    const InputTheme& input = appTheme().input;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const bool focused = _editor->hasFocus();

    BorderSide border = input.idleBorder;
    // An error outranks focus, but focus still selects between the two error borders.
    if (_error.has_value()) {
        border = focused ? input.focusedErrorBorder : input.errorBorder;
    } else if (focused) {
        border = input.focusedBorder;
    }

    // Before the animation has a value, the position comes straight from the floating state.
    const double t =
        _float->currentValue().isValid() ? _float->currentValue().toDouble() : (_floating ? 1 : 0);
    // Linear in t: halfway, the size is 16 - 4 * 0.5 = 14.
    const double labelSize = kRestingLabelSize + (kFloatingLabelSize - kRestingLabelSize) * t;
    const QFont font = labelFont(labelSize);
    const QFontMetricsF metrics(font);
    const double labelX = input.padding;
    const double restingCenter = box.center().y();
    const double floatingCenter = box.top();
    const double labelCenter = restingCenter + (floatingCenter - restingCenter) * t;
    const QRectF labelRect(labelX, labelCenter - metrics.height() / 2,
                           metrics.horizontalAdvance(_label) + 1, metrics.height());

    painter.setPen(Qt::NoPen);
    painter.setBrush(input.fillColor);
    painter.drawRoundedRect(box, input.cornerRadius, input.cornerRadius);

    // The saved state confines the clip to the border; the label is drawn after the restore, as it
    // lies in the very area cut out.
    painter.save();
    if (t > 0.01) {
        // Open a gap in the top border for the floating label.
        QPainterPath clip;
        clip.addRect(rect());
        QPainterPath gap;
        // The gap's side margins widen with the movement, 2 px at t = 0.5 and 4 px at the end.
        gap.addRect(labelRect.adjusted(-4 * t, 0, 4 * t, 0));
        painter.setClipPath(clip.subtracted(gap));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border.color, border.width));
    // Keeps the outer edge fixed for thicker borders: a width of 2 insets by 0.5, so the left
    // stroke covers 0 to 2 where a 1 px one covers 0 to 1.
    const double inset = (border.width - 1) / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), input.cornerRadius,
                            input.cornerRadius);
    painter.restore();

    // An error changes only the border and adds its line; the label keeps the theme's colour.
    painter.setFont(font);
    painter.setPen(input.labelColor);
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, _label);

    if (_error.has_value()) {
        painter.setFont(errorFont());
        painter.setPen(input.errorText);
        const QRectF errorRect(input.padding, box.bottom() + kErrorGap, width() - 2 * input.padding,
                               QFontMetricsF(errorFont()).height() + 2);
        // Drawn without word wrap, matching the single line that sizeHint reserves.
        painter.drawText(errorRect, Qt::AlignLeft | Qt::AlignTop, *_error);
    }
}

void clearErrorOnEdit(TextField* field, std::optional<QString>& error, QObject* owner,
                      std::function<void()> changed) {
    // The error is captured by reference, so it must outlive the connection, which lasts until the
    // field or the owner is destroyed. It is reset before the callback, which therefore sees the
    // cleared state and runs only if there was an error. The field's own message is not touched
    // here; updating it is up to the callback.
    QObject::connect(field, &TextField::textEdited, owner, [&error, changed = std::move(changed)] {
        if (error.has_value()) {
            error.reset();
            changed();
        }
    });
}

}  // namespace quorvane::ui
