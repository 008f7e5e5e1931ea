/*
 * Builds the plan page: a header card with the trial button, then one card per plan in the
 * dashboard's order. The wording, the marks and the current flag come from the plan rules, while
 * the code here lays them out and connects the trial button to the session controller. The
 * accessors expose the finished widgets.
 */
#include "features/account/plans_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/session_controller.h"
#include "features/account/plans_rules.h"
#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::plans {

PlanCard::PlanCard(const core::PlanRecord& plan, bool current, QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);
    const QList<PlanPill> marks = planPills(plan, current);
    // Without marks no row is added, because an empty one would still cost the column an extra 12
    // pixels of spacing.
    if (!marks.isEmpty()) {
        auto* row = new QWidget;
        auto* flow = new FlowLayout(row, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const PlanPill& mark : marks) {
            auto* pill = new StatusPill(mark.label, mark.colors.background, mark.colors.foreground);
            flow->addWidget(pill);
            _pills.append(pill);
        }
        column->addWidget(row);
    }
    _note = makeLabel(planNote(plan, current), TextRole::BodyMedium, std::nullopt, palette::kInk);
    column->addWidget(_note);
    // Buying opens in a later version; the button says where it will be.
    _button = new home::TonalButton(planButtonLabel(current));
    _button->setEnabled(false);
    column->addWidget(_button);

    _card = new SectionCard(_planDisplayName(plan), planSubtitle(plan), content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
}

PlansScreen::PlansScreen(core::SessionController& session, const core::DashboardState& dashboard,
                         QWidget* parent)
    : QWidget(parent) {
    _trialButton = new home::TonalButton(QStringLiteral("开启免费试用"));
    _trialButton->setEnabled(!dashboard.profile.trialActive());
    // The lambda copies this pointer, so the session controller must outlive the screen. Passing
    // the screen as the connection's context ends the connection when the screen is destroyed.
    core::SessionController* controller = &session;
    connect(_trialButton, &QPushButton::clicked, this,
            [controller] { (void)controller->activateTrial(); });
    _hero = new HeroCard(QStringLiteral("选择合适的套餐"),
                         QStringLiteral("月付、季付和年付会一直保留在这里，方便在开通前清楚比较。"),
                         _trialButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(_hero);
    for (const core::PlanRecord& plan : dashboard.plans) {
        // The flag is fixed when the card is built. A subscription without a plan code marks none
        // of the cards.
        auto* card = new PlanCard(plan, isCurrentPlan(plan, dashboard.subscription));
        _cards.append(card);
        layout->addWidget(card);
    }
    // Takes the spare height, so a short list of plans stays at the top and is not stretched.
    layout->addStretch(1);
}

}  // namespace quorvane::ui::plans
