#include "features/account/settings_rules.h"

#include <algorithm>

#include "core/session_controller.h"
#include "widgets/format_date.h"

namespace quorvane::ui::settings {

QString _subscriptionLabel(const std::optional<QString>& planCode) {
    if (!planCode.has_value() || planCode->trimmed().isEmpty()) {
        return QStringLiteral("试用账号");
    }
    const QString code = planCode->toLower();
    if (code.contains(QStringLiteral("month"))) {
        return QStringLiteral("月度套餐");
    }
    if (code.contains(QStringLiteral("quarter"))) {
        return QStringLiteral("季度套餐");
    }
    if (code.contains(QStringLiteral("year"))) {
        return QStringLiteral("年度套餐");
    }
    return *planCode;
}

int activeDeviceCount(const core::DashboardState& dashboard) {
    return static_cast<int>(
        std::count_if(dashboard.devices.begin(), dashboard.devices.end(),
                      [](const core::DeviceRecord& device) { return !device.revokedAt; }));
}

QString heroSubtitle(const core::DashboardState& dashboard) {
    return dashboard.profile.email + QStringLiteral(" · ") +
           _subscriptionLabel(dashboard.subscription.planCode) + QStringLiteral(" · 已启用 ") +
           QString::number(activeDeviceCount(dashboard)) + QStringLiteral(" 台设备");
}

QString trialPillLabel(const core::UserProfile& profile) {
    return profile.trialActive() ? QStringLiteral("试用到期：") + formatDate(profile.trialEndsAt)
                                 : QStringLiteral("未开启试用");
}

QString trialPathLabel(const core::UserProfile& profile) {
    return profile.trialActive() ? QStringLiteral("试用路径可用") : QStringLiteral("套餐已准备");
}

QString versionLabel() {
    return QStringLiteral("当前版本 ") + QString::fromLatin1(core::appVersion);
}

}  // namespace quorvane::ui::settings
