/*
 * Decides what the connect page says and offers, as functions that take plain values and return
 * texts, colours or choices without keeping state. deriveConnectState() turns the raw inputs into
 * a few conditions, and the button's action, its label and the status line all start from it, so
 * they judge the same facts. The others turn dashboard data into short labels. In most of them the
 * order of the checks is the rule: the first one that fits wins.
 */
#include "features/connect/connect_rules.h"

#include "styles/app_theme.h"
#include "widgets/format_date.h"

namespace quorvane::ui::connect {

using core::ConnectionStage;

// Upper and lower case do not matter, so "PRO_MONTHLY" gives the monthly label. A missing or blank
// code counts as a trial, and a code that matches none of the words is shown as it came.
QString _subscriptionLabel(const std::optional<QString>& planCode) {
    if (!planCode.has_value() || planCode->trimmed().isEmpty()) {
        return QStringLiteral("试用中");
    }
    const QString lower = planCode->toLower();
    if (lower.contains(QStringLiteral("month"))) {
        return QStringLiteral("月度套餐");
    }
    if (lower.contains(QStringLiteral("quarter"))) {
        return QStringLiteral("季度套餐");
    }
    if (lower.contains(QStringLiteral("year"))) {
        return QStringLiteral("年度套餐");
    }
    return *planCode;
}

// An end date on the subscription wins over a running trial; the trial's date is used only when
// the subscription has none.
QString _accessExpiryLabel(const core::DashboardState& dashboard) {
    if (dashboard.subscription.endsAt.has_value()) {
        return _subscriptionLabel(dashboard.subscription.planCode) + QStringLiteral("到期：") +
               formatDate(dashboard.subscription.endsAt);
    }
    if (dashboard.profile.trialActive()) {
        return QStringLiteral("试用到期：") + formatDate(dashboard.profile.trialEndsAt);
    }
    return QStringLiteral("暂无有效到期时间");
}

// A preparation result that has not arrived yet counts neither as a missing permission nor as an
// unavailable core. When permission is required and ready is false, only permissionRequired is
// set, so the user is asked for the permission first. While connected, coreUnavailable and
// deviceNotReady both stay false.
ConnectState deriveConnectState(const ConnectInputs& inputs) {
    ConnectState state;
    state.connected = inputs.stage == ConnectionStage::connected;
    state.permissionRequired =
        inputs.preparation.has_value() && inputs.preparation->permissionRequired;
    state.coreUnavailable = !state.permissionRequired && inputs.preparation.has_value() &&
                            !inputs.preparation->ready && !state.connected;
    state.deviceNotReady = !inputs.deviceRegistered && !state.connected;
    return state;
}

// An unavailable core does not take the action away: the result is still Toggle, although the
// label names the problem. Busy, restoring and an unregistered device do give None.
ConnectAction connectButtonAction(const ConnectInputs& inputs) {
    const ConnectState state = deriveConnectState(inputs);
    if (inputs.isBusy || inputs.isRestoring || state.deviceNotReady) {
        return ConnectAction::None;
    }
    return state.permissionRequired ? ConnectAction::RequestPermission : ConnectAction::Toggle;
}

QString connectButtonLabel(const ConnectInputs& inputs) {
    const ConnectState state = deriveConnectState(inputs);
    // Restoring is tested before busy, so its text shows when both are true.
    if (inputs.isRestoring) {
        return QStringLiteral("恢复中...");
    }
    if (inputs.isBusy) {
        return QStringLiteral("处理中...");
    }
    if (state.deviceNotReady) {
        return QStringLiteral("设备未登记");
    }
    // This and the permission check below cannot both apply, because deriveConnectState() sets
    // coreUnavailable only without a required permission.
    if (state.coreUnavailable) {
        return QStringLiteral("内核未接入");
    }
    if (state.permissionRequired) {
        return QStringLiteral("允许权限");
    }
    if (state.connected) {
        return QStringLiteral("断开连接");
    }
    return QStringLiteral("立即连接");
}

// A connection error comes first, then the snapshot's message, both shown word for word; the
// page's own explanations follow when neither is present. Permission is tested before the device
// here, the reverse of connectButtonLabel().
QString connectStatusLine(const ConnectInputs& inputs) {
    if (inputs.connectionError.has_value()) {
        return *inputs.connectionError;
    }
    if (inputs.snapshotMessage.has_value()) {
        return *inputs.snapshotMessage;
    }
    const ConnectState state = deriveConnectState(inputs);
    if (state.permissionRequired) {
        return QStringLiteral("首次连接前需要系统授权。");
    }
    // Three cases of an unregistered device follow: its fingerprint could not be read, it was read
    // but the device is not registered yet, or it is still being worked out. A fingerprint that is
    // ready outweighs an earlier failure.
    if (state.deviceNotReady && inputs.fingerprintFailed && !inputs.fingerprintReady) {
        return QStringLiteral("无法读取本机设备标识，请下拉刷新或在“设备”页重试。");
    }
    if (state.deviceNotReady && inputs.fingerprintReady) {
        return QStringLiteral(
            "当前设备还没有占用账号席位，请等待自动登记完成；如果席位已满，请先移除旧设备。");
    }
    if (state.deviceNotReady) {
        return QStringLiteral("正在准备当前设备身份，完成后会自动登记并启用连接。");
    }
    if (state.coreUnavailable) {
        return inputs.bridgeSummary;
    }
    return QStringLiteral("连接后将自动保持当前账号和设备状态。");
}

QColor connectStatusColor(const ConnectInputs& inputs) {
    // Tests the same condition that connectStatusLine() tests first, so the danger colour appears
    // exactly when the line shows an error.
    return inputs.connectionError.has_value() ? palette::kDanger : palette::kInk;
}

// Connected wins even without an action, so the button keeps its connected look while it is busy
// in that stage.
ConnectLook connectButtonLook(ConnectionStage stage, bool hasAction) {
    if (stage == ConnectionStage::connected) {
        return ConnectLook::Connected;
    }
    return hasAction ? ConnectLook::Ready : ConnectLook::Disabled;
}

// The disabled button's own greys, found nowhere else in the app.
namespace disabled_look {
// The values are read as 0xAARRGGBB; the leading FF makes each grey opaque.
const QColor kFill = QColor::fromRgba(0xFFF1F5F9);
const QColor kRing = QColor::fromRgba(0xFFD6DEE8);
const QColor kIcon = QColor::fromRgba(0xFF8A97A8);
const QColor kLabel = QColor::fromRgba(0xFF7A8798);
}  // namespace disabled_look

// The values follow the struct's order: fill, ring, icon, label, shadow, shield icon. The first
// five are all colours, so a swapped pair would compile unnoticed.
ConnectLookColors connectLookColors(ConnectLook look) {
    switch (look) {
        case ConnectLook::Connected:
            return {palette::kAccent,
                    palette::kAccent,
                    Qt::white,
                    Qt::white,
                    withOpacity(palette::kAccent, 0.18),
                    true};
        case ConnectLook::Disabled:
            // A transparent shadow makes ConnectButton skip drawing it, and lets its blend borrow
            // the other look's hue.
            return {disabled_look::kFill,  disabled_look::kRing,    disabled_look::kIcon,
                    disabled_look::kLabel, QColor(Qt::transparent), false};
        case ConnectLook::Ready:
            // Ready leaves the switch for the return below it, which also gives the function a
            // result on every path.
            break;
    }
    return {Qt::white,     palette::kLine,       palette::kAccent,
            palette::kInk, palette::kShadowSoft, false};
}

QString heroTitle(ConnectionStage stage) {
    return stage == ConnectionStage::connected ? QStringLiteral("已连接")
                                               : QStringLiteral("一键连接");
}

QString heroSubtitle(ConnectionStage stage) {
    // Every stage other than connected gets the invitation to connect, including those in between.
    return stage == ConnectionStage::connected
               ? QStringLiteral("当前地区已经生效，你可以保持连接或随时切换地区。")
               : QStringLiteral("选择地区后点击按钮即可连接，保持和手机端一致的简单体验。");
}

MetricText regionMetric(const std::optional<core::NodeRecord>& node) {
    if (!node.has_value()) {
        return {QStringLiteral("自动选择"), QStringLiteral("同步后会显示推荐地区")};
    }
    return {node->name, node->regionCode.toUpper()};
}

MetricText latencyMetric(const std::optional<qint64>& snapshotLatencyMs,
                         const std::optional<core::NodeRecord>& node) {
    // A measured latency wins over the node's own figure. The test is for presence, so a measured
    // 0 is shown as "0 ms".
    if (snapshotLatencyMs.has_value()) {
        return {QString::number(*snapshotLatencyMs) + QStringLiteral(" ms"),
                QStringLiteral("最近一次连接状态")};
    }
    return {_latencyLabel(node), QStringLiteral("节点延迟参考")};
}

// Counts active devices only: three devices with one inactive and a limit of 3 give "2/3". The
// count is not capped at the limit.
QString deviceUsage(const core::DashboardState& dashboard) {
    qsizetype active = 0;
    for (const core::DeviceRecord& device : dashboard.devices) {
        active += device.isActive() ? 1 : 0;
    }
    return QString::number(active) + QLatin1Char('/') +
           QString::number(dashboard.profile.deviceLimit);
}

// The user's selection comes before the assigned node. With neither the result is empty, a case
// regionMetric() has its own text for.
std::optional<core::NodeRecord> shownNode(const std::optional<core::NodeRecord>& selected,
                                          const core::DashboardState& dashboard) {
    if (selected.has_value()) {
        return selected;
    }
    if (dashboard.assignedNode.has_value()) {
        return dashboard.assignedNode->node;
    }
    return std::nullopt;
}

QString recommendedRegionName(const core::DashboardState& dashboard) {
    // Looks at the assigned node alone, so the recommendation stays the same when the user selects
    // another region.
    return dashboard.assignedNode.has_value() ? dashboard.assignedNode->node.name
                                              : QStringLiteral("暂无");
}

std::optional<NetworkBlockNotice> networkBlockNotice(bool blocked, bool sinceStart) {
    // An empty result means there is no notice to show; sinceStart matters only while the network
    // is blocked.
    if (!blocked) {
        return std::nullopt;
    }
    if (sinceStart) {
        return NetworkBlockNotice{
            QStringLiteral("网络已阻止"),
            QStringLiteral("上次退出时连接没有正常断开，断线保护仍在阻止网络，以免流量绕过代理。"
                           "可以重新连接，或恢复网络直接上网。")};
    }
    return NetworkBlockNotice{
        QStringLiteral("网络已阻止"),
        QStringLiteral("连接意外断开，断线保护正在阻止网络，以免流量绕过代理。重新连接成功后自动"
                       "恢复；也可以现在恢复网络，直接上网。")};
}

}  // namespace quorvane::ui::connect
