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

const AppTheme& theme() {
    static const AppTheme value = buildAppTheme();
    return value;
}

QFont labelFont(double pixelSize) {
    QFont font = theme().font(TextRole::BodyLarge);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setPixelSize(static_cast<int>(pixelSize));
    return font;
}

QFont errorFont() {
    return theme().font(TextRole::BodySmall);
}

}  // namespace

TextField::TextField(const QString& label, QWidget* parent)
    : QWidget(parent),
      label_(label),
      editor_(new QLineEdit(this)),
      float_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_Hover);
    setFocusProxy(editor_);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    editor_->setFrame(false);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->setAccessibleName(label);
    QFont font = theme().font(TextRole::BodyLarge);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    editor_->setFont(font);
    QPalette pal = editor_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, palette::kInk);
    pal.setColor(QPalette::PlaceholderText, theme().input.hintColor);
    editor_->setPalette(pal);
    editor_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    editor_->installEventFilter(this);

    float_->setDuration(150);
    float_->setEasingCurve(QEasingCurve::OutCubic);
    connect(float_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(float_, &QVariantAnimation::finished, this, [this] { updatePlaceholder(); });
    connect(editor_, &QLineEdit::textChanged, this, [this] {
        updateFloat();
        updatePlaceholder();
    });
    connect(editor_, &QLineEdit::textEdited, this, &TextField::textEdited);
    updateFloat();
    float_->setCurrentTime(float_->duration());
}

void TextField::setHint(const QString& hint) {
    hint_ = hint;
    updatePlaceholder();
}

void TextField::setError(const std::optional<QString>& error) {
    if (error == error_) {
        return;
    }
    const bool heightChanges = error.has_value() != error_.has_value();
    error_ = error;
    editor_->setAccessibleDescription(error.value_or(QString()));
    if (heightChanges) {
        updateGeometry();
    }
    update();
}

void TextField::setObscured(bool obscured) {
    editor_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (obscured) {
        // CJK fonts draw the bullet full width; a Latin face keeps hidden text compact.
        QFont font = editor_->font();
        QStringList families = {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                                QStringLiteral("DejaVu Sans")};
        families.append(theme().fontFamilies);
        font.setFamilies(families);
        editor_->setFont(font);
        editor_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0;"
                           " lineedit-password-character: 8226; }"));
    }
}

void TextField::setNextField(TextField* next) {
    connect(editor_, &QLineEdit::returnPressed, next,
            [next] { next->editor()->setFocus(Qt::TabFocusReason); });
}

bool TextField::isLabelFloating() const {
    return floating_;
}

bool TextField::isAnimating() const {
    return float_->state() == QAbstractAnimation::Running;
}

QSize TextField::sizeHint() const {
    int height = kFloatSpace + kBoxHeight;
    if (error_.has_value()) {
        height += kErrorGap + QFontMetrics(errorFont()).height();
    }
    return {280, height};
}

QSize TextField::minimumSizeHint() const {
    return {120, sizeHint().height()};
}

QRectF TextField::boxRect() const {
    return QRectF(0.5, kFloatSpace + 0.5, width() - 1.0, kBoxHeight - 1.0);
}

void TextField::updateFloat() {
    const bool shouldFloat = editor_->hasFocus() || !editor_->text().isEmpty();
    if (shouldFloat == floating_) {
        return;
    }
    floating_ = shouldFloat;
    const double from = float_->currentValue().isValid() ? float_->currentValue().toDouble() : 0;
    float_->stop();
    float_->setStartValue(from);
    float_->setEndValue(shouldFloat ? 1.0 : 0.0);
    float_->start();
}

void TextField::updatePlaceholder() {
    // The hint only shows once the label has moved out of the way.
    const bool labelAway = floating_ && float_->state() != QAbstractAnimation::Running;
    editor_->setPlaceholderText(editor_->hasFocus() && labelAway ? hint_ : QString());
}

void TextField::resizeEvent(QResizeEvent* event) {
    const int lineHeight = editor_->sizeHint().height();
    const int padding = static_cast<int>(theme().input.padding);
    editor_->setGeometry(padding, kFloatSpace + (kBoxHeight - lineHeight) / 2,
                         std::max(0, width() - 2 * padding), lineHeight);
    QWidget::resizeEvent(event);
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateFloat();
        updatePlaceholder();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::mousePressEvent(QMouseEvent* event) {
    editor_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TextField::paintEvent(QPaintEvent*) {
    const InputTheme& input = theme().input;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const bool focused = editor_->hasFocus();

    BorderSide border = input.idleBorder;
    if (error_.has_value()) {
        border = focused ? input.focusedErrorBorder : input.errorBorder;
    } else if (focused) {
        border = input.focusedBorder;
    }

    const double t =
        float_->currentValue().isValid() ? float_->currentValue().toDouble() : (floating_ ? 1 : 0);
    const double labelSize = kRestingLabelSize + (kFloatingLabelSize - kRestingLabelSize) * t;
    const QFont font = labelFont(labelSize);
    const QFontMetricsF metrics(font);
    const double labelX = input.padding;
    const double restingCenter = box.center().y();
    const double floatingCenter = box.top();
    const double labelCenter = restingCenter + (floatingCenter - restingCenter) * t;
    const QRectF labelRect(labelX, labelCenter - metrics.height() / 2,
                           metrics.horizontalAdvance(label_) + 1, metrics.height());

    painter.setPen(Qt::NoPen);
    painter.setBrush(input.fillColor);
    painter.drawRoundedRect(box, input.cornerRadius, input.cornerRadius);

    painter.save();
    if (t > 0.01) {
        // Open a gap in the top border for the floating label.
        QPainterPath clip;
        clip.addRect(rect());
        QPainterPath gap;
        gap.addRect(labelRect.adjusted(-4 * t, 0, 4 * t, 0));
        painter.setClipPath(clip.subtracted(gap));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border.color, border.width));
    const double inset = (border.width - 1) / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), input.cornerRadius,
                            input.cornerRadius);
    painter.restore();

    painter.setFont(font);
    painter.setPen(error_.has_value() ? input.errorText : input.labelColor);
    painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label_);

    if (error_.has_value()) {
        painter.setFont(errorFont());
        painter.setPen(input.errorText);
        const QRectF errorRect(input.padding, box.bottom() + kErrorGap, width() - 2 * input.padding,
                               QFontMetricsF(errorFont()).height() + 2);
        painter.drawText(errorRect, Qt::AlignLeft | Qt::AlignTop, *error_);
    }
}

}  // namespace quorvane::ui
