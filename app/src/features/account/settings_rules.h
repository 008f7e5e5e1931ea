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
// "退出登录", or "正在退出登录..." while a sign-out (and the disconnect before it) runs.
QString signOutLabel(bool signingOut);

// The desktop settings' state, as the desktop controller holds it.
struct DesktopSwitchInputs {
    bool loaded = false;
    bool trayAvailable = false;
    // A login entry can be offered; when it cannot, the system's reason (if it gave one).
    bool autostartAvailable = false;
    std::optional<QString> autostartProblem;
    bool autostartEnabled = false;
    bool autoConnect = false;
    bool hideToTray = false;
    bool autoReconnect = true;
    bool blockOnDrop = false;
    // The host can keep the network blocked (a client without its host cannot).
    bool blockAvailable = false;
    // It does so now.
    bool networkBlocked = false;
};

// One switch row of the desktop settings: its state, whether it can be used, and the line
// beneath its title (what it does, or why it cannot be used here).
struct DesktopSwitch {
    bool checked = false;
    bool enabled = false;
    QString subtitle;
    bool operator==(const DesktopSwitch&) const = default;
};

// "开机自动启动": shows whether the system holds the entry; unavailable where the entry cannot
// be read or the system has none.
DesktopSwitch autostartSwitch(const DesktopSwitchInputs& inputs);
// "启动后自动连接": always available once the settings are loaded.
DesktopSwitch autoConnectSwitch(const DesktopSwitchInputs& inputs);
// "断线自动重连": always available once the settings are loaded.
DesktopSwitch autoReconnectSwitch(const DesktopSwitchInputs& inputs);
// "断线保护：断线时阻止网络": needs the host; says so while the network is blocked.
DesktopSwitch blockOnDropSwitch(const DesktopSwitchInputs& inputs);
// "关闭窗口时隐藏到托盘": needs a notification area; without one it shows off, disabled, and
// says why.
DesktopSwitch hideToTraySwitch(const DesktopSwitchInputs& inputs);

}  // namespace quorvane::ui::settings
