/*
 * Builds the shell's icon buttons, title bar and bottom navigation, painted by hand in theme
 * colours. The buttons read their checked, enabled and focus state from Qt each time they paint,
 * so a change of look needs only a repaint. In the navigation bar a click only reports the choice
 * through destinationChosen; the selection itself moves when setSelectedIndex is called.
 */
#include "features/shell/home_chrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "features/shell/home_rules.h"
#include "styles/app_theme.h"
#include "widgets/focus_ring.h"

namespace quorvane::ui::home {

namespace {

// Read with the same index as destinationLabel, so the order here must match the order of the
// labels.
constexpr Icon kDestinationIcons[kDestinationCount] = {Icon::Bolt, Icon::Globe, Icon::Devices,
                                                       Icon::Person};

// When the ring shows, the painter's pen and brush stay changed, so whatever is drawn next must
// set its own.
void paintFocusRing(QWidget* widget, QPainter& painter, const QRectF& shape, double radius) {
    if (!showsFocusRing(widget)) {
        return;
    }
    painter.setPen(QPen(withOpacity(palette::kAccent, 0.55), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, radius, radius);
}

}  // namespace

IconButton::IconButton(Icon icon, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
    installFocusRingTracker();
    setAccessibleName(accessibleName);
    // The button shows no text, so its accessible name also serves as the tooltip.
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    // The hover disc is drawn from _hovered in paintEvent, so a change of the flag needs a repaint
    // to show.
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one pixel inset keeps the smoothed edge inside the widget. At the 40 by 40 size hint the
    // body is 38 high, giving a ring radius of 19, a full circle.
    const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_hovered && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette::kAccent, 0.08));
        painter.drawEllipse(body);
    }
    paintFocusRing(this, painter, body, body.height() / 2);
    const QColor color = isEnabled() ? palette::kInk : withOpacity(palette::kMuted, 0.45);
    // Half of 22 is 11, so the icon is centred: in a 40 by 40 button it spans 9 to 31 both ways.
    paintIcon(painter, _icon, QRectF(body.center() - QPointF(11, 11), QSizeF(22, 22)), color);
}

HomeTitleBar::HomeTitleBar(QWidget* parent) : QWidget(parent) {
    const AppTheme& theme = appTheme();
    _title = new QLabel;
    styleLabel(_title, TextRole::TitleLarge, Weight::Heavy, theme.titleBar.foreground);
    _subtitle = new QLabel;
    styleLabel(_subtitle, TextRole::BodySmall, std::nullopt, palette::kMuted);
    _refresh = new IconButton(Icon::Refresh, QStringLiteral("刷新"));

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 14, 10);
    // The stretch of 1 gives the texts all spare width and so holds the refresh button at the far
    // end.
    row->addLayout(texts, 1);
    row->addWidget(_refresh, 0, Qt::AlignVCenter);
}

void HomeTitleBar::setTexts(const QString& title, const QString& subtitle) {
    _title->setText(title);
    _subtitle->setText(subtitle);
}

void HomeTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), appTheme().titleBar.background);
}

void setUpCheckable(QAbstractButton* button, const QString& label) {
    installFocusRingTracker();
    button->setText(label);
    button->setAccessibleName(label);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
}

NavigationDestination::NavigationDestination(Icon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), _icon(icon) {
    setUpCheckable(this, label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void NavigationDestination::paintEvent(QPaintEvent*) {
    const NavigationBarTheme& nav = appTheme().navigationBar;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The pill behind the icon marks the selected destination.
    const QRectF pill(width() / 2.0 - 30, 9, 60, 30);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(nav.indicator);
        painter.drawRoundedRect(pill, 15, 15);
    }
    // The ring lies 2 pixels outside the pill, and its radius of 17 is the pill's 15 plus those 2,
    // which keeps the two curves parallel.
    paintFocusRing(this, painter, pill.adjusted(-2, -2, 2, 2), 17);
    const QColor color = selected ? nav.selectedLabel : nav.unselectedLabel;
    paintIcon(painter, _icon, QRectF(pill.center() - QPointF(11, 11), QSizeF(22, 22)), color,
              selected);
    QFont font = appTheme().font(TextRole::LabelMedium,
                                 selected ? nav.selectedWeight : nav.unselectedWeight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, nav.letterSpacing);
    painter.setFont(font);
    painter.setPen(color);
    // The pill ends at 9 + 30 = 39, so the label box runs from 43 to 63, within the hinted height
    // of 74.
    painter.drawText(QRectF(0, pill.bottom() + 4, width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}

HomeNavigationBar::HomeNavigationBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(static_cast<int>(appTheme().navigationBar.height));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    for (int index = 0; index < kDestinationCount; ++index) {
        auto* destination =
            new NavigationDestination(kDestinationIcons[index], destinationLabel(index), this);
        _destinations.append(destination);
        row->addWidget(destination);
        // The index is captured by value, since the loop variable is gone by the time a click
        // arrives.
        connect(destination, &QAbstractButton::clicked, this, [this, index] {
            // The selection follows the shell, which may refuse nothing but decides the look.
            setSelectedIndex(_selected);
            // Qt has already toggled the clicked button by now, hence the restore first. Emitting
            // last lets a handler call setSelectedIndex without having its choice overwritten.
            emit destinationChosen(index);
        });
    }
    setSelectedIndex(0);
}

// Stores the normalized index, not the raw argument, and sets every button so that the previous
// one is unchecked. setChecked does not emit clicked, so calling this from a destinationChosen
// handler cannot loop.
void HomeNavigationBar::setSelectedIndex(int index) {
    _selected = normalizedDestination(index);
    for (int i = 0; i < _destinations.size(); ++i) {
        _destinations[i]->setChecked(i == _selected);
    }
}

void HomeNavigationBar::paintEvent(QPaintEvent*) {
    const NavigationBarTheme& nav = appTheme().navigationBar;
    QPainter painter(this);
    painter.fillRect(rect(), nav.background);
    // The top line goes on after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, width(), 1), palette::kLine);
}

}  // namespace quorvane::ui::home
