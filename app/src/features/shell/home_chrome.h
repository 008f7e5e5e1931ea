#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include "features/shell/home_icons.h"

class QLabel;

namespace quorvane::ui::home {

// Gives a painted, checkable button the common setup: its label, keyboard focus with the
// keyboard-only ring, and the pointing cursor.
void setUpCheckable(QAbstractButton* button, const QString& label);

// A round borderless button holding one icon; greyed while disabled.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(Icon icon, const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icon _icon;
    bool _hovered = false;
};

// The shell's title bar: the page title with its subtitle beneath in smaller grey text, and the
// refresh button at its end.
class HomeTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeTitleBar(QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    IconButton* refreshButton() const { return _refresh; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _title;
    QLabel* _subtitle;
    IconButton* _refresh;
};

// One destination of the bottom navigation: its icon (outlined, or filled when selected) above
// its label.
class NavigationDestination : public QAbstractButton {
    Q_OBJECT
public:
    NavigationDestination(Icon icon, const QString& label, QWidget* parent = nullptr);
    Icon icon() const { return _icon; }
    QSize sizeHint() const override { return {88, 74}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
};

// The bottom navigation bar with its four destinations, one always selected.
class HomeNavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeNavigationBar(QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return _selected; }
    const QList<NavigationDestination*>& destinations() const { return _destinations; }

signals:
    // A user chose a destination (also the one already selected).
    void destinationChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<NavigationDestination*> _destinations;
    int _selected = 0;
};

}  // namespace quorvane::ui::home
