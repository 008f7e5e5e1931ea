/*
 * Turns plan and subscription records into the texts, marks and flags of the plan cards, and a
 * number into the count text of the notices page. The functions keep no state, so they can be
 * called in any order. Whether a plan is current is worked out by isCurrentPlan, and the caller
 * passes that result as a flag to the pill, note and button functions.
 */
#include "features/account/plans_rules.h"

namespace quorvane::ui::plans {

QString _planDisplayName(const core::PlanRecord& plan) {
    // Matching is by substring, so "PRO_Monthly" gives "月度套餐". A code holding two of the words
    // takes the first one tested: "quarter-3month" is also "月度套餐".
    const QString code = plan.code.toLower();
    if (code.contains(QStringLiteral("month"))) {
        return QStringLiteral("月度套餐");
    }
    if (code.contains(QStringLiteral("quarter"))) {
        return QStringLiteral("季度套餐");
    }
    if (code.contains(QStringLiteral("year"))) {
        return QStringLiteral("年度套餐");
    }
    return plan.name;
}

QString _intervalLabel(const QString& billingInterval) {
    const QString interval = billingInterval.toLower();
    if (interval.contains(QStringLiteral("month"))) {
        return QStringLiteral("月付");
    }
    if (interval.contains(QStringLiteral("quarter"))) {
        return QStringLiteral("季付");
    }
    if (interval.contains(QStringLiteral("year"))) {
        return QStringLiteral("年付");
    }
    // Returns the argument and not the lower-cased copy, so "Weekly" keeps its capital.
    return billingInterval;
}

bool isCurrentPlan(const core::PlanRecord& plan, const core::SubscriptionSummary& subscription) {
    // A blank code names no plan, so it marks none, not a plan that happens to have no code.
    if (!subscription.planCode.has_value() || subscription.planCode->trimmed().isEmpty()) {
        return false;
    }
    return subscription.planCode->toLower() == plan.code.toLower();
}

bool isRecommendedPlan(const core::PlanRecord& plan) {
    // Looks at the billing interval, not at the code that _planDisplayName reads, so name and
    // recommendation can come from different fields.
    return plan.billingInterval.toLower().contains(QStringLiteral("quarter"));
}

QString planSubtitle(const core::PlanRecord& plan) {
    return plan.formattedPrice() + QStringLiteral(" · ") + _intervalLabel(plan.billingInterval) +
           QStringLiteral(" · ") + QString::number(plan.deviceLimit) + QStringLiteral(" 台设备");
}

QList<PlanPill> planPills(const core::PlanRecord& plan, bool current) {
    QList<PlanPill> pills;
    if (current) {
        pills.append({QStringLiteral("当前套餐"), home::pills::kBlue});
    }
    if (isRecommendedPlan(plan)) {
        pills.append({QStringLiteral("推荐选择"), home::pills::kGreen});
    }
    if (plan.trialEnabled) {
        pills.append({QStringLiteral("支持试用"), home::pills::kAmber});
    }
    return pills;
}

QString planNote(const core::PlanRecord& plan, bool current) {
    // Being current outranks the trial: a current plan with a trial gets this text, although
    // planPills shows both marks.
    if (current) {
        return QStringLiteral("这是当前账号正在使用的套餐层级。");
    }
    if (plan.trialEnabled) {
        return QStringLiteral("在正式开通购买前，这个套餐仍然可以配合免费试用路径使用。");
    }
    return QStringLiteral("这个套餐已经准备就绪，待购买入口开放后即可直接使用。");
}

QString planButtonLabel(bool current) {
    return current ? QStringLiteral("当前正在使用") : QStringLiteral("即将开放购买");
}

}  // namespace quorvane::ui::plans

namespace quorvane::ui::notices {

QString countLabel(int count) {
    return QString::number(count) + QStringLiteral(" 条更新");
}

}  // namespace quorvane::ui::notices
