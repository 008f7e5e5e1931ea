/*
 * Draws the shared controls of the shell's pages by hand and provides a few helpers for laying
 * them out. The tile, the switch and the tonal button take their click and checked behaviour from
 * the Qt button classes and replace the painting, so their colours, insets and text positions are
 * worked out in each paintEvent. All three paint their focus ring through one helper. The tile
 * measures its text once for layout and again for painting, and the two calculations have to
 * agree. The remaining functions make a divider, let Enter press a button, and centre a page in a
 * column of limited width.
 */
#include "features/shell/page_controls.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "styles/app_theme.h"
#include "widgets/focus_ring.h"

namespace quorvane::ui::home {

namespace {

constexpr int kBadge = 40;
constexpr int kTilePadding = 12;
constexpr int kChevron = 18;

// Leaves its own pen and an empty brush on the painter when the ring shows, and touches nothing
// when it doesn't. Callers therefore set pen and brush again before drawing anything further.
void paintRing(const QWidget* widget, QPainter& painter, const QRectF& shape, double radius) {
    if (!showsFocusRing(widget)) {
        return;
    }
    painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, radius, radius);
}

QFont tileTitleFont() {
    return appTheme().font(TextRole::TitleSmall, Weight::Bold);
}

QFont tileSubtitleFont() {
    return appTheme().font(TextRole::BodySmall);
}

}  // namespace

// The title lives in the base class's text and the subtitle in its own member. The accessible
// texts are copies taken here, so changing the title later means setting the accessible name as
// well. The height-for-width flag makes layouts ask heightForWidth, which lets a wrapped subtitle
// make the tile taller.
ActionTile::ActionTile(Icon icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _subtitle(subtitle) {
    installFocusRingTracker();
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ActionTile::heightForWidth(int width) const {
    // Four paddings: before the badge, after it, before the chevron and after it. A width of 360
    // leaves 360 - 40 - 18 - 48 = 254 for text, the same width paintEvent arrives at; change both
    // together, or the subtitle wraps differently from how it was measured.
    const int textWidth = std::max(40, width - kBadge - kChevron - 4 * kTilePadding);
    const QFontMetrics title(tileTitleFont());
    const QFontMetrics subtitle(tileSubtitleFont());
    const int subtitleHeight =
        subtitle.boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, _subtitle).height();
    // The badge sets the least height. With a title 20 high, a subtitle of 16 gives 38, so the
    // badge's 40 wins and the tile is 64 high; a subtitle of 32 gives 54 and a tile of 78.
    return std::max(kBadge, title.height() + 2 + subtitleHeight) + 2 * kTilePadding;
}

QSize ActionTile::sizeHint() const {
    return {360, heightForWidth(360)};
}

QSize ActionTile::minimumSizeHint() const {
    return {200, kBadge + 2 * kTilePadding};
}

void ActionTile::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionTile::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ActionTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel keeps the outer half of the ring's 1.6 stroke, 0.8, inside the
    // widget.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The pressed colour wins over the hover colour, and a disabled tile shows neither.
    if ((_hovered || isDown()) && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? palette::kTrack : palette::kHover);
        painter.drawRoundedRect(body, 14, 14);
    }
    paintRing(this, painter, body, 14);

    const QRectF badge(kTilePadding, (height() - kBadge) / 2.0, kBadge, kBadge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette::kAccent, 0.1));
    painter.drawEllipse(badge);
    paintIcon(painter, _icon, QRectF(badge.center() - QPointF(10, 10), QSizeF(20, 20)),
              palette::kAccent);

    const double textLeft = badge.right() + kTilePadding;
    const double textWidth = width() - textLeft - kChevron - 2 * kTilePadding;
    const QFontMetrics titleMetrics(tileTitleFont());
    const QFontMetrics subtitleMetrics(tileSubtitleFont());
    const int subtitleHeight = subtitleMetrics
                                   .boundingRect(QRect(0, 0, static_cast<int>(textWidth), 1000),
                                                 Qt::TextWordWrap, _subtitle)
                                   .height();
    const double blockHeight = titleMetrics.height() + 2 + subtitleHeight;
    // Title and subtitle are centred as one block: in a tile 78 high, a block of 54 starts at 12.
    const double top = (height() - blockHeight) / 2.0;
    painter.setFont(tileTitleFont());
    painter.setPen(palette::kInk);
    painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.setFont(tileSubtitleFont());
    painter.setPen(palette::kMuted);
    painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _subtitle);

    paintIcon(
        painter, Icon::ChevronRight,
        QRectF(width() - kTilePadding - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron),
        palette::kMuted);
}

ToggleSwitch::ToggleSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    installFocusRingTracker();
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double radius = track.height() / 2;
    // The ring lies 1.5 outside the track, and its radius grows by the same amount so that both
    // curves stay concentric.
    paintRing(this, painter, track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(palette::kLine, 1.2));
    painter.setBrush(isChecked() ? palette::kAccent : palette::kTrack);
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps a gap of 3 to the track on every side. In a widget 28 high the track is 24
    // and the knob 18; checking moves it from the left end to the right.
    const double knob = track.height() - 6;
    const double left = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(left, track.top() + 3, knob, knob));
}

TonalButton::TonalButton(const QString& text, std::optional<Icon> icon, QWidget* parent)
    : QPushButton(text, parent), _icon(icon) {
    installFocusRingTracker();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(appTheme().font(TextRole::LabelLarge, Weight::Bold));
}

QSize TonalButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The icon's 28 is 20 for the drawing and 8 for the gap, as in paintEvent. A label 100 wide
    // with an icon asks for 168, which leaves 20 free at each end.
    return {metrics.horizontalAdvance(text()) + (_icon ? 28 : 0) + 40, 48};
}

void TonalButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Pressed comes before hovered, and the disabled colours below replace both.
    QColor fill = withOpacity(palette::kAccent, isDown() ? 0.18 : underMouse() ? 0.14 : 0.1);
    QColor ink = palette::kAccent;
    if (!isEnabled()) {
        fill = withOpacity(palette::kMuted, 0.1);
        ink = withOpacity(palette::kMuted, 0.7);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(body, 16, 16);
    paintRing(this, painter, body, 16);

    const QFontMetrics metrics(font());
    const double labelWidth = metrics.horizontalAdvance(text());
    const double iconWidth = _icon ? 28 : 0;
    double left = (width() - labelWidth - iconWidth) / 2.0;
    if (_icon) {
        paintIcon(painter, *_icon, QRectF(left, (height() - 20) / 2.0, 20, 20), ink);
        left += iconWidth;
    }
    painter.setFont(font());
    painter.setPen(ink);
    // The two extra pixels keep rounding from clipping the end of the label.
    painter.drawText(QRectF(left, 0, labelWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

// The line comes back without a parent; the caller's layout or parent has to take it over.
QFrame* makeDivider() {
    auto* line = new QFrame;
    line->setProperty("role", "divider");
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    return line;
}

namespace {

// Holds no state for a particular button, since the button arrives as the watched object; this is
// what lets one instance serve them all.
class EnterActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && button->isEnabled() &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() == Qt::NoModifier) {
                // animateClick shows the button pressed and releases it a moment later, so clicked
                // is emitted after this filter has returned. Returning true stops the key from
                // also reaching the button itself.
                button->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

constexpr int kPageWidth = 430;
const QMargins kPagePadding(16, 16, 16, 24);

}  // namespace

void activateOnEnter(QAbstractButton* button) {
    // One filter for every such button, owned by the button's application.
    static QPointer<EnterActivation> filter;
    // The application owns the filter and deletes it; the QPointer then reads null, and a later
    // application gets a fresh one. Call this only while an application object exists.
    if (filter.isNull()) {
        filter = new EnterActivation(QCoreApplication::instance());
    }
    button->installEventFilter(filter);
}

// Returns a holder without a parent that takes ownership of the page through its layout.
QWidget* pageColumn(QWidget* page) {
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(kPagePadding);
    page->setMaximumWidth(kPageWidth);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    // The large stretch gives the page nearly all the width until it reaches its maximum, and the
    // side stretches share the rest. A holder 632 wide has 600 inside its padding: 430 for the
    // page and 85 on each side. AlignTop keeps a short page at its own height instead of
    // stretching it.
    row->addWidget(page, 1000, Qt::AlignTop);
    row->addStretch(1);
    return holder;
}

}  // namespace quorvane::ui::home
