#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <optional>

#include "features/shell/home_icons.h"

class QFrame;

namespace quorvane::ui::home {

// A whole-width tappable row: the icon in a round light-blue badge, the title in bold with the
// subtitle beneath, and a chevron at its end.
class ActionTile : public QAbstractButton {
    Q_OBJECT
public:
    ActionTile(Icon icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString subtitle() const { return _subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icon _icon;
    QString _subtitle;
    bool _hovered = false;
};

// An on/off switch: a rounded track with a round knob, accent-filled when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The theme's light tonal button: full width, a pale accent fill and the label in accent,
// with an optional icon before the label.
class TonalButton : public QPushButton {
    Q_OBJECT
public:
    explicit TonalButton(const QString& text, std::optional<Icon> icon = std::nullopt,
                         QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Icon> _icon;
};

// A thin line in the divider colour between the rows of a card.
QFrame* makeDivider();

// Lets Enter and Return press a button, as Space does, for the buttons outside a dialog.
void activateOnEnter(QAbstractButton* button);

// The page centred in a column of at most the page width, at the top of what holds it, inside
// the page padding.
QWidget* pageColumn(QWidget* page);

}  // namespace quorvane::ui::home
