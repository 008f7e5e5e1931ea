#include "widgets/surfaces.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "styles/app_theme.h"

namespace quorvane::ui {

namespace {

const AppTheme& theme() {
    static const AppTheme value = buildAppTheme();
    return value;
}

const ShadowSpec kSoftShadow{QColor::fromRgba(0x14131E31), 18, QPointF(0, 10), 0};
const ShadowSpec kLightShadow{QColor::fromRgba(0x08131E31), 10, QPointF(0, 6), 0};

QLabel* makeLabel(const QString& text, TextRole role, std::optional<Weight> weight,
                  std::optional<QColor> color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    styleLabel(label, role, weight, color);
    return label;
}

// A rounded card body with a hairline border drawn inside the widget's rectangle.
void paintCardBody(QWidget* widget, double radius, const QBrush& fill) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shadows of nested casters sit on the card, beneath its content.
    const QRectF body = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette::kLine, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, radius, radius);
    if (dynamic_cast<ShadowPainter*>(widget) != nullptr) {
        QPainterPath clip;
        clip.addRoundedRect(body, radius, radius);
        painter.setClipPath(clip);
        paintCasterShadows(widget, painter);
    }
}

ShadowSpec withRadius(ShadowSpec spec, double radius) {
    spec.cornerRadius = radius;
    return spec;
}

}  // namespace

// --- HeroCard ---------------------------------------------------------------------------------

HeroCard::HeroCard(const QString& title, const QString& subtitle, QWidget* action, QWidget* content,
                   QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(0);
    title_ = makeLabel(title, TextRole::HeadlineSmall, Weight::Heavy, palette::kInk, this);
    subtitle_ = makeLabel(subtitle, TextRole::BodyMedium, std::nullopt, palette::kMuted, this);
    layout_->addWidget(title_);
    layout_->addSpacing(8);
    layout_->addWidget(subtitle_);
    setAction(action);
    setContent(content);
}

void HeroCard::placeSlot(QPointer<QWidget>& slot, QWidget* widget, int index) {
    if (slot == widget) {
        return;
    }
    if (slot != nullptr) {
        // The spacing item before the old widget goes with it.
        const int at = layout_->indexOf(slot);
        delete layout_->takeAt(at);
        delete layout_->takeAt(at - 1);
        delete slot.data();
    }
    slot = widget;
    if (widget == nullptr) {
        return;
    }
    widget->setParent(this);
    // Slots keep their order (action before content) whichever is set first.
    int insertAt = layout_->count();
    if (index == 0 && content_ != nullptr) {
        insertAt = layout_->indexOf(content_) - 1;
    }
    layout_->insertSpacing(insertAt, 18);
    layout_->insertWidget(insertAt + 1, widget);
    widget->show();
}

void HeroCard::setTitle(const QString& title) {
    title_->setText(title);
}
void HeroCard::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
}
void HeroCard::setAction(QWidget* action) {
    placeSlot(action_, action, 0);
}
void HeroCard::setContent(QWidget* content) {
    placeSlot(content_, content, 1);
}
QString HeroCard::title() const {
    return title_->text();
}
QString HeroCard::subtitle() const {
    return subtitle_->text();
}

ShadowSpec HeroCard::shadowSpec() const {
    return withRadius(kSoftShadow, 24);
}

void HeroCard::paintEvent(QPaintEvent*) {
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgba(0xFFF7FAFF));
    gradient.setColorAt(1, QColor::fromRgba(0xFFEAF1FF));
    paintCardBody(this, 24, gradient);
}

// --- SectionCard ------------------------------------------------------------------------------

SectionCard::SectionCard(const QString& title, const QString& subtitle, QWidget* content,
                         QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(20, 20, 20, 20);
    layout_->setSpacing(0);
    title_ = makeLabel(title, TextRole::TitleLarge, Weight::Heavy, palette::kInk, this);
    subtitle_ = makeLabel(subtitle, TextRole::BodyMedium, std::nullopt, palette::kMuted, this);
    layout_->addWidget(title_);
    layout_->addSpacing(6);
    layout_->addWidget(subtitle_);
    layout_->addSpacing(16);
    setContent(content);
}

void SectionCard::setTitle(const QString& title) {
    title_->setText(title);
}
void SectionCard::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
}

void SectionCard::setContent(QWidget* content) {
    if (content_ == content) {
        return;
    }
    delete content_.data();
    content_ = content;
    if (content != nullptr) {
        content->setParent(this);
        layout_->addWidget(content);
        content->show();
    }
}

QString SectionCard::title() const {
    return title_->text();
}
QString SectionCard::subtitle() const {
    return subtitle_->text();
}
ShadowSpec SectionCard::shadowSpec() const {
    return withRadius(kSoftShadow, 22);
}

void SectionCard::paintEvent(QPaintEvent*) {
    paintCardBody(this, 22, Qt::white);
}

// --- MetricCard -------------------------------------------------------------------------------

MetricCard::MetricCard(const QString& label, const QString& value, const QString& caption,
                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(0);
    label_ = makeLabel(label, TextRole::BodySmall, Weight::Bold, palette::kMuted, this);
    value_ = makeLabel(value, TextRole::TitleLarge, Weight::Heavy, palette::kInk, this);
    caption_ = makeLabel(caption, TextRole::BodySmall, std::nullopt, palette::kMuted, this);
    layout->addWidget(label_);
    layout->addSpacing(8);
    layout->addWidget(value_);
    layout->addSpacing(4);
    layout->addWidget(caption_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MetricCard::setLabel(const QString& label) {
    label_->setText(label);
}
void MetricCard::setValue(const QString& value) {
    value_->setText(value);
}
void MetricCard::setCaption(const QString& caption) {
    caption_->setText(caption);
}
QString MetricCard::label() const {
    return label_->text();
}
QString MetricCard::value() const {
    return value_->text();
}
QString MetricCard::caption() const {
    return caption_->text();
}
ShadowSpec MetricCard::shadowSpec() const {
    return withRadius(kLightShadow, 20);
}

void MetricCard::paintEvent(QPaintEvent*) {
    paintCardBody(this, 20, Qt::white);
}

// --- StatusPill -------------------------------------------------------------------------------

namespace {
QFont pillFont() {
    return theme().font(TextRole::LabelMedium, Weight::Bold);
}
}  // namespace

StatusPill::StatusPill(const QString& label, const QColor& background, const QColor& foreground,
                       QWidget* parent)
    : QWidget(parent), label_(label), background_(background), foreground_(foreground) {
    setFont(pillFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void StatusPill::setLabel(const QString& label) {
    if (label == label_) {
        return;
    }
    label_ = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void StatusPill::setColors(const QColor& background, const QColor& foreground) {
    if (background == background_ && foreground == foreground_) {
        return;
    }
    background_ = background;
    foreground_ = foreground;
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(label_) + 24, metrics.height() + 12};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = body.height() / 2;
    painter.setPen(QPen(withOpacity(foreground_, 0.08), 1));
    painter.setBrush(background_);
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(foreground_);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

// --- CapsuleButton ----------------------------------------------------------------------------

CapsuleButton::CapsuleButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setFont(theme().font(TextRole::LabelLarge, Weight::Bold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CapsuleButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 32, std::max(34, metrics.height() + 16)};
}

void CapsuleButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = body.height() / 2;
    QColor fill = Qt::white;
    if (isDown()) {
        fill = QColor::fromRgba(0xFFEEF2F8);
    } else if (hovered_) {
        fill = QColor::fromRgba(0xFFF6F8FC);
    }
    painter.setPen(QPen(hasFocus() ? withOpacity(palette::kAccent, 0.5) : palette::kLine, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(palette::kInk);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace quorvane::ui
