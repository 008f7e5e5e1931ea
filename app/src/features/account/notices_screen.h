#pragma once

#include <QList>
#include <QWidget>

#include "core/models.h"

class QLabel;

namespace quorvane::ui {
class HeroCard;
class SectionCard;
class StatusPill;
}  // namespace quorvane::ui

namespace quorvane::ui::notices {

// The service's announcements, newest data of the moment it opened; later refreshes do not
// reach it.
class NoticesScreen : public QWidget {
    Q_OBJECT
public:
    explicit NoticesScreen(const core::DashboardState& dashboard, QWidget* parent = nullptr);

    HeroCard* hero() const { return _hero; }
    StatusPill* countPill() const { return _count; }
    SectionCard* listCard() const { return _list; }
    // The empty-state text, or none when there are announcements.
    QLabel* emptyLabel() const { return _empty; }
    // One box per announcement, in the dashboard's order.
    const QList<QWidget*>& items() const { return _items; }

private:
    HeroCard* _hero;
    StatusPill* _count;
    SectionCard* _list;
    QLabel* _empty = nullptr;
    QList<QWidget*> _items;
};

}  // namespace quorvane::ui::notices
