/*
 * Turns connection, session and failure data into the Chinese texts of the diagnostics page. The
 * functions hold no state, and a missing report, node or status gives a fixed fallback text, so
 * the screen can call them again on each redraw.
 */
#include "features/account/diagnostics_rules.h"

#include "widgets/format_date.h"

namespace quorvane::ui::diagnostics {

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("是") : QStringLiteral("否");
}

}  // namespace

QString readyLabel(const std::optional<core::NativeTunnelPreparation>& preparation) {
    return yesNo(preparation.has_value() && preparation->ready);
}

// Shares its test with the button, so the line reads "是" exactly when the button is offered.
QString permissionLabel(const std::optional<core::NativeTunnelPreparation>& preparation) {
    return yesNo(showsPermissionButton(preparation));
}

QString platformLabel(const std::optional<core::NativeTunnelPreparation>& preparation) {
    return preparation.has_value() ? preparation->platform : QStringLiteral("未知");
}

QString messageLabel(const std::optional<core::NativeTunnelPreparation>& preparation) {
    return preparation.has_value() ? preparation->message
                                   : QStringLiteral("暂时还没有运行准备检查。");
}

bool showsPermissionButton(const std::optional<core::NativeTunnelPreparation>& preparation) {
    return preparation.has_value() && preparation->permissionRequired;
}

QString preferredRegionLabel(const std::optional<core::NodeRecord>& node) {
    return node.has_value() ? node->name : QStringLiteral("自动");
}

QString sessionStateLabel(bool hasSession) {
    return hasSession ? QStringLiteral("已缓存到本地") : QStringLiteral("未缓存");
}

QString statusProtocolLabel(const std::optional<core::ConnectionSnapshot>& status) {
    return core::protocolLabel(status.has_value() ? status->protocol : core::TunnelProtocol::auto_);
}

// Keeps the order of the records it is given, so newest first is up to the caller. The result
// holds at least one line, which the screen relies on to build its list the first time.
QStringList failureLogLines(const QList<core::FailureRecord>& records) {
    if (records.isEmpty()) {
        return {QStringLiteral("暂时没有错误记录。")};
    }
    QStringList lines;
    for (const core::FailureRecord& record : records) {
        lines.append(formatDate(record.at) + QStringLiteral(" · ") +
                     core::failureSiteLabel(record.site) + QStringLiteral(" · ") + record.raw);
    }
    return lines;
}

QStringList dropHandlingLines(const DropHandling& handling) {
    const auto onOff = [](bool on) { return on ? QStringLiteral("开启") : QStringLiteral("关闭"); };
    QString network = QStringLiteral("未知");
    // networkBlocked counts only when blockAvailable is set: with the defaults of DropHandling the
    // three values read "开启", "关闭" and "未知".
    if (handling.blockAvailable) {
        network =
            handling.networkBlocked ? QStringLiteral("已阻止（断线保护）") : QStringLiteral("正常");
    }
    return {QStringLiteral("断线自动重连：") + onOff(handling.autoReconnect),
            QStringLiteral("断线保护：") + onOff(handling.blockOnDrop),
            QStringLiteral("网络状态：") + network};
}

}  // namespace quorvane::ui::diagnostics
