/*
 * Computes the texts and switch states of the settings page from plain values. The account
 * functions read the dashboard or the profile, and the switch functions each turn the same
 * DesktopSwitchInputs into one row of checked, enabled and subtitle. Nothing here changes a
 * setting or keeps state, so the caller must gather fresh inputs and call again after a change.
 */
#include "features/account/settings_rules.h"

#include <algorithm>

#include "core/session_controller.h"
#include "widgets/format_date.h"

namespace quorvane::ui::settings {

QString _subscriptionLabel(const std::optional<QString>& planCode) {
    // Trimming serves only this test. The checks below read the code as given, so a code of three
    // spaces counts as no plan.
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
    // A device counts as active while revokedAt is unset: three devices, one of them with a
    // revocation time, give 2.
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
    // The end time is formatted only while the trial is active, so an ended trial shows no date.
    return profile.trialActive() ? QStringLiteral("试用到期：") + formatDate(profile.trialEndsAt)
                                 : QStringLiteral("未开启试用");
}

QString trialPathLabel(const core::UserProfile& profile) {
    return profile.trialActive() ? QStringLiteral("试用路径可用") : QStringLiteral("套餐已准备");
}

QString versionLabel() {
    return QStringLiteral("当前版本 ") + QString::fromLatin1(core::appVersion);
}

DesktopSwitch autostartSwitch(const DesktopSwitchInputs& inputs) {
    DesktopSwitch row;
    row.checked = inputs.autostartEnabled;
    row.enabled = inputs.loaded && inputs.autostartAvailable;
    // Until the settings are loaded the usual description is shown with the switch disabled, so an
    // availability that is not known yet does not appear as an error. Once loaded, an unavailable
    // entry shows the system's reason if there is one: the problem "denied" gives
    // "无法读取开机启动项：denied".
    if (inputs.autostartAvailable || !inputs.loaded) {
        row.subtitle = QStringLiteral("登录系统后自动启动 quorvane，有系统托盘时在后台运行。");
    } else if (inputs.autostartProblem.has_value()) {
        row.subtitle = QStringLiteral("无法读取开机启动项：") + *inputs.autostartProblem;
    } else {
        row.subtitle = QStringLiteral("当前系统不支持开机自动启动。");
    }
    return row;
}

DesktopSwitch autoConnectSwitch(const DesktopSwitchInputs& inputs) {
    return {inputs.autoConnect, inputs.loaded,
            QStringLiteral("每次启动后，登录并完成设备登记时自动连接上次选择的地区。")};
}

DesktopSwitch autoReconnectSwitch(const DesktopSwitchInputs& inputs) {
    return {inputs.autoReconnect, inputs.loaded,
            QStringLiteral("连接意外断开时，自动重新连接同一地区，最多尝试 5 次。")};
}

DesktopSwitch blockOnDropSwitch(const DesktopSwitchInputs& inputs) {
    // Tested before the blocked state, so without the host the row never speaks of a blocked
    // network. The stored choice still shows as checked, but cannot be changed.
    if (!inputs.blockAvailable) {
        return {inputs.blockOnDrop, false,
                QStringLiteral("没有本机连接组件，无法在断线时阻止网络。")};
    }
    if (inputs.networkBlocked) {
        return {inputs.blockOnDrop, inputs.loaded,
                QStringLiteral("网络当前已被阻止：重新连接成功后自动恢复，也可在连接页或托盘菜单"
                               "选择“恢复网络”。关闭此开关同样会恢复网络。")};
    }
    return {inputs.blockOnDrop, inputs.loaded,
            QStringLiteral("连接意外断开时阻止网络，不让流量绕过代理直连，直到重新连接成功或选择"
                           "“恢复网络”。主动断开和退出程序总会恢复网络。")};
}

DesktopSwitch hideToTraySwitch(const DesktopSwitchInputs& inputs) {
    // Unlike blockOnDropSwitch, this ignores the stored choice and shows off, since closing the
    // window ends the program here whatever was chosen.
    if (!inputs.trayAvailable) {
        return {false, false,
                QStringLiteral("当前桌面没有通知区域（系统托盘），关闭窗口会退出程序。")};
    }
    return {
        inputs.hideToTray, inputs.loaded,
        QStringLiteral("关闭窗口后在通知区域继续运行并保持连接，从托盘菜单选择“退出”结束程序。")};
}

QString signOutLabel(bool signingOut) {
    return signingOut ? QStringLiteral("正在退出登录...") : QStringLiteral("退出登录");
}

}  // namespace quorvane::ui::settings
