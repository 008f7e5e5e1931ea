#pragma once

#include <QString>
#include <optional>

#include "core/models.h"
#include "core/release_downloader.h"
#include "features/shell/home_rules.h"

// The settings page's rules over plain values, tested as tables without widgets.
namespace quorvane::ui::settings {

// The size and digest texts of the releases, shared with the downloader's messages.
using core::_formatFileSize;
using home::_shortSha;

// "试用账号" for no or a blank plan code; else by the lower-cased code "月度套餐" (month),
// "季度套餐" (quarter), "年度套餐" (year), tested in that order; else the code as given.
QString _subscriptionLabel(const std::optional<QString>& planCode);
// The devices of the dashboard that have not been revoked.
int activeDeviceCount(const core::DashboardState& dashboard);
// "ada@example.com · 试用账号 · 已启用 2 台设备".
QString heroSubtitle(const core::DashboardState& dashboard);
// "试用到期：2025-03-07 09:05" while the trial is active, else "未开启试用".
QString trialPillLabel(const core::UserProfile& profile);
// "试用路径可用" while the trial is active, else "套餐已准备".
QString trialPathLabel(const core::UserProfile& profile);
// "当前版本 1.0.22".
QString versionLabel();

}  // namespace quorvane::ui::settings
