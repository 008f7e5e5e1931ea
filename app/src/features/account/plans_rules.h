#pragma once

#include <QList>
#include <QString>

#include "core/models.h"
#include "features/shell/page_rules.h"

// The plan and notice pages' rules over plain values, tested as tables without widgets.
namespace quorvane::ui::plans {

// By the lower-cased code: "月度套餐" (month), "季度套餐" (quarter), "年度套餐" (year), tested
// in that order; otherwise the plan's name.
QString _planDisplayName(const core::PlanRecord& plan);
// By the lower-cased interval: "月付", "季付", "年付"; otherwise the interval as given.
QString _intervalLabel(const QString& billingInterval);
// The subscription's plan code equals the plan's code, ignoring case; never without a code or
// with a blank one.
bool isCurrentPlan(const core::PlanRecord& plan, const core::SubscriptionSummary& subscription);
// The billing interval holds "quarter", ignoring case.
bool isRecommendedPlan(const core::PlanRecord& plan);
// "USD 19.99 · 月付 · 3 台设备".
QString planSubtitle(const core::PlanRecord& plan);

struct PlanPill {
    QString label;
    home::PillColors colors;
    bool operator==(const PlanPill&) const = default;
};
// "当前套餐", "推荐选择", "支持试用", each only when it holds, in that order.
QList<PlanPill> planPills(const core::PlanRecord& plan, bool current);
QString planNote(const core::PlanRecord& plan, bool current);
QString planButtonLabel(bool current);

}  // namespace quorvane::ui::plans

namespace quorvane::ui::notices {

// "3 条更新".
QString countLabel(int count);

}  // namespace quorvane::ui::notices
