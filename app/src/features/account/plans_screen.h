#pragma once

#include <QList>
#include <QWidget>

#include "core/models.h"

class QLabel;
class QPushButton;

namespace quorvane::core {
class SessionController;
}

namespace quorvane::ui {
class HeroCard;
class SectionCard;
class StatusPill;
}  // namespace quorvane::ui

namespace quorvane::ui::plans {

// One plan: its name, price, interval and seats, the marks that apply, what it means for this
// account, and the buy button that stays disabled in this version.
class PlanCard : public QWidget {
    Q_OBJECT
public:
    PlanCard(const core::PlanRecord& plan, bool current, QWidget* parent = nullptr);

    SectionCard* card() const { return _card; }
    const QList<StatusPill*>& pills() const { return _pills; }
    QLabel* note() const { return _note; }
    QPushButton* button() const { return _button; }

private:
    SectionCard* _card;
    QList<StatusPill*> _pills;
    QLabel* _note;
    QPushButton* _button;
};

// The plans the service offers, with the free trial on top. Built from the dashboard of the
// moment it opened; later refreshes do not reach it.
class PlansScreen : public QWidget {
    Q_OBJECT
public:
    PlansScreen(core::SessionController& session, const core::DashboardState& dashboard,
                QWidget* parent = nullptr);

    HeroCard* hero() const { return _hero; }
    QPushButton* trialButton() const { return _trialButton; }
    const QList<PlanCard*>& planCards() const { return _cards; }

private:
    HeroCard* _hero;
    QPushButton* _trialButton;
    QList<PlanCard*> _cards;
};

}  // namespace quorvane::ui::plans
