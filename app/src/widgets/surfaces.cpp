/*
 * Provides three card widgets, a pill and a capsule button, each of which draws its rounded body
 * in paintEvent. The cards put labels and optional child widgets into a vertical layout and share
 * paintCardBody for fill, border and nested shadows. A card does not draw its own shadow:
 * shadowSpec hands the description to an ancestor that paints it, so the radius given there has to
 * match the one used in paintEvent. The pill and the button draw their text themselves and derive
 * their size from the font metrics.
 */
#include "widgets/surfaces.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "widgets/focus_ring.h"
#include "widgets/labels.h"

namespace quorvane::ui {

namespace {

// The corner radius stays 0 in these shared constants; each card supplies its own through
// withRadius.
const ShadowSpec kSoftShadow{palette::kShadowSoft, 18, QPointF(0, 10), 0};
const ShadowSpec kLightShadow{palette::kShadowLight, 10, QPointF(0, 6), 0};

// A rounded card body with a hairline border drawn inside the widget's rectangle.
void paintCardBody(QWidget* widget, double radius, const QBrush& fill) {
    // Has to run inside the widget's own paintEvent, because a QPainter may only be opened on a
    // widget there.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shadows of nested casters sit on the card, beneath its content.
    const QRectF body = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A 1 px pen is centred on its path, hence the half-pixel inset above: in a 100 px wide widget
    // the path runs from 0.5 to 99.5 and the stroke fills 0 to 100 without being cut off.
    painter.setPen(QPen(palette::kLine, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, radius, radius);
    // Decided at run time: HeroCard and SectionCard are shadow painters, MetricCard is not, so
    // casters inside a MetricCard are left to an ancestor further up. This comes after the fill,
    // which would otherwise cover the shadows.
    if (dynamic_cast<ShadowPainter*>(widget) != nullptr) {
        QPainterPath clip;
        clip.addRoundedRect(body, radius, radius);
        // Keeps nested shadows from spilling over the card's rounded corners.
        painter.setClipPath(clip);
        paintCasterShadows(widget, painter);
    }
}

// Works on a copy, so the shared constants keep their values.
ShadowSpec withRadius(ShadowSpec spec, double radius) {
    spec.cornerRadius = radius;
    return spec;
}

}  // namespace

// --- HeroCard ---------------------------------------------------------------------------------

HeroCard::HeroCard(const QString& title, const QString& subtitle, QWidget* action, QWidget* content,
                   QWidget* parent)
    : QWidget(parent), _layout(new QVBoxLayout(this)) {
    _layout->setContentsMargins(24, 24, 24, 24);
    _layout->setSpacing(0);
    _title = makeLabel(title, TextRole::HeadlineSmall, Weight::Heavy, palette::kInk, this);
    _subtitle = makeLabel(subtitle, TextRole::BodyMedium, std::nullopt, palette::kMuted, this);
    _layout->addWidget(_title);
    _layout->addSpacing(8);
    _layout->addWidget(_subtitle);
    // Both arguments may be null; placeSlot then finds the slot already equal to null and adds
    // neither a gap nor a widget.
    setAction(action);
    setContent(content);
}

// Swaps the widget of one slot and deletes the previous one. Index 0 means the action, which must
// stay above the content; the content is appended at the end. Passing the widget that is already
// in place changes nothing, which also keeps it from being deleted and then inserted again.
void HeroCard::placeSlot(QPointer<QWidget>& slot, QWidget* widget, int index) {
    if (slot == widget) {
        return;
    }
    if (slot != nullptr) {
        // The spacing item before the old widget goes with it.
        const int at = _layout->indexOf(slot);
        // takeAt releases only the layout item, so the widget is deleted separately. The higher
        // index goes first to keep the lower one valid: with title, gap, subtitle, gap and action
        // at 0 to 4, item 4 is taken and then item 3.
        delete _layout->takeAt(at);
        delete _layout->takeAt(at - 1);
        delete slot.data();
    }
    slot = widget;
    if (widget == nullptr) {
        return;
    }
    widget->setParent(this);
    // Slots keep their order (action before content) whichever is set first.
    int insertAt = _layout->count();
    // Aims at the gap in front of the content, not at the content itself. With that gap at 3 and
    // the content at 4, the action's gap goes to 3 and the action to 4, which moves the content's
    // pair to 5 and 6.
    if (index == 0 && _content != nullptr) {
        insertAt = _layout->indexOf(_content) - 1;
    }
    // Gap and widget are always inserted as a neighbouring pair; the removal above depends on it.
    _layout->insertSpacing(insertAt, 18);
    _layout->insertWidget(insertAt + 1, widget);
    // Changing the parent hides a widget, so it has to be shown again, even if it was visible
    // before.
    widget->show();
}

void HeroCard::setTitle(const QString& title) {
    _title->setText(title);
}
void HeroCard::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
}
void HeroCard::setAction(QWidget* action) {
    placeSlot(_action, action, 0);
}
void HeroCard::setContent(QWidget* content) {
    placeSlot(_content, content, 1);
}
QString HeroCard::title() const {
    return _title->text();
}
QString HeroCard::subtitle() const {
    return _subtitle->text();
}

ShadowSpec HeroCard::shadowSpec() const {
    // Must equal the radius passed to paintCardBody below, or the shadow's corners would not
    // follow the card's.
    return withRadius(kSoftShadow, 24);
}

void HeroCard::paintEvent(QPaintEvent*) {
    // Built anew on each paint because its end point is the current height.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, palette::kHeroTop);
    gradient.setColorAt(1, palette::kHeroBottom);
    paintCardBody(this, 24, gradient);
}

// --- SectionCard ------------------------------------------------------------------------------

SectionCard::SectionCard(const QString& title, const QString& subtitle, QWidget* content,
                         QWidget* parent)
    : QWidget(parent), _layout(new QVBoxLayout(this)) {
    _layout->setContentsMargins(20, 20, 20, 20);
    _layout->setSpacing(0);
    _title = makeLabel(title, TextRole::TitleLarge, Weight::Heavy, palette::kInk, this);
    _subtitle = makeLabel(subtitle, TextRole::BodyMedium, std::nullopt, palette::kMuted, this);
    _layout->addWidget(_title);
    _layout->addSpacing(6);
    _layout->addWidget(_subtitle);
    // This gap belongs to the card and not to the content, so it remains when there is no content.
    _layout->addSpacing(16);
    setContent(content);
}

void SectionCard::setTitle(const QString& title) {
    _title->setText(title);
}
void SectionCard::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
}

// Takes ownership of the new content and deletes the old. The early return matters: without it,
// setting the same widget again would delete it and then add a dangling pointer.
void SectionCard::setContent(QWidget* content) {
    if (_content == content) {
        return;
    }
    // Destroying a child widget also removes its item from the layout, and deleting null does
    // nothing. The content is the last item, so addWidget puts the replacement in the same place.
    delete _content.data();
    _content = content;
    if (content != nullptr) {
        content->setParent(this);
        _layout->addWidget(content);
        content->show();
    }
}

QString SectionCard::title() const {
    return _title->text();
}
QString SectionCard::subtitle() const {
    return _subtitle->text();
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
    _label = makeLabel(label, TextRole::BodySmall, Weight::Bold, palette::kMuted, this);
    _value = makeLabel(value, TextRole::TitleLarge, Weight::Heavy, palette::kInk, this);
    _caption = makeLabel(caption, TextRole::BodySmall, std::nullopt, palette::kMuted, this);
    layout->addWidget(_label);
    layout->addSpacing(8);
    layout->addWidget(_value);
    layout->addSpacing(4);
    layout->addWidget(_caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void MetricCard::setLabel(const QString& label) {
    _label->setText(label);
}
void MetricCard::setValue(const QString& value) {
    _value->setText(value);
}
void MetricCard::setCaption(const QString& caption) {
    _caption->setText(caption);
}
QString MetricCard::label() const {
    return _label->text();
}
QString MetricCard::value() const {
    return _value->text();
}
QString MetricCard::caption() const {
    return _caption->text();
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
    return appTheme().font(TextRole::LabelMedium, Weight::Bold);
}
}  // namespace

StatusPill::StatusPill(const QString& label, const QColor& background, const QColor& foreground,
                       QWidget* parent)
    : QWidget(parent), _label(label), _background(background), _foreground(foreground) {
    setFont(pillFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The text is painted rather than held by a label, so assistive tools learn it only from the
    // accessible name; setLabel keeps the two in step.
    setAccessibleName(label);
}

void StatusPill::setLabel(const QString& label) {
    if (label == _label) {
        return;
    }
    _label = label;
    setAccessibleName(label);
    // The width follows the text, so the layout has to ask for the size again; setColors can do
    // with a repaint.
    updateGeometry();
    update();
}

void StatusPill::setColors(const QColor& background, const QColor& foreground) {
    if (background == _background && foreground == _foreground) {
        return;
    }
    _background = background;
    _foreground = foreground;
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Leaves 12 px at each side and 6 px above and below: text 40 px wide in a font 16 px high
    // gives 64 by 28.
    return {metrics.horizontalAdvance(_label) + 24, metrics.height() + 12};
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends semicircles: a pill 28 px high has a body of 27 and a radius
    // of 13.5.
    const double radius = body.height() / 2;
    painter.setPen(QPen(withOpacity(_foreground, 0.08), 1));
    painter.setBrush(_background);
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(_foreground);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, _label);
}

// --- CapsuleButton ----------------------------------------------------------------------------

CapsuleButton::CapsuleButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setFont(appTheme().font(TextRole::LabelLarge, Weight::Bold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    installFocusRingTracker();
}

QSize CapsuleButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The floor of 34 px applies to small fonts: a height of 15 would give 31 and is raised to 34,
    // while 20 gives 36.
    return {metrics.horizontalAdvance(text()) + 32, std::max(34, metrics.height() + 16)};
}

void CapsuleButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so fill, border and text all fade together.
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = body.height() / 2;
    QColor fill = Qt::white;
    // Pressed is tested before hovered, since the pointer is normally over the button during a
    // press and the hover colour would otherwise hide it.
    if (isDown()) {
        fill = palette::kTrack;
    } else if (_hovered) {
        fill = palette::kHover;
    }
    // Focus changes only the border's colour; its width stays 1, so the outline does not shift.
    painter.setPen(
        QPen(showsFocusRing(this) ? withOpacity(palette::kAccent, 0.5) : palette::kLine, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(body, radius, radius);
    painter.setPen(palette::kInk);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace quorvane::ui
