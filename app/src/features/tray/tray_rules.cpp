/*
 * Derives the tray icon's look, tooltip and menu texts from plain values, with no state of its
 * own. The functions taking TrayInputs put the special cases (blocked network, reconnect, signed
 * out) first and fall back on the simpler ones that look at the stage. trayRegionName supplies the
 * region that the tooltip and the menu line then show.
 */
#include "features/tray/tray_rules.h"

namespace quorvane::ui::tray {

using core::ConnectionStage;

TrayLook trayLook(ConnectionStage stage) {
    return stage == ConnectionStage::connected ? TrayLook::Connected : TrayLook::Idle;
}

TrayLook trayLookFor(const TrayInputs& inputs) {
    // A live connection wins over the blocked flag, here and in the tooltip.
    if (inputs.networkBlocked && inputs.stage != ConnectionStage::connected) {
        return TrayLook::Blocked;
    }
    return trayLook(inputs.stage);
}

QString trayToolTip(ConnectionStage stage, const std::optional<QString>& regionName) {
    if (stage != ConnectionStage::connected) {
        return QStringLiteral("quorvane · 未连接");
    }
    // Trimming serves the test alone; a name that passes is shown with its spaces.
    if (!regionName.has_value() || regionName->trimmed().isEmpty()) {
        return QStringLiteral("quorvane · 已连接");
    }
    return QStringLiteral("quorvane · 已连接 · ") + *regionName;
}

QString trayToolTipFor(const TrayInputs& inputs) {
    const bool down = inputs.stage != ConnectionStage::connected;
    // Ends in a separator because it is put before the reconnect text; the case without a
    // reconnect below uses the same words without it.
    const QString blocked =
        inputs.networkBlocked && down ? QStringLiteral("网络已阻止（断线保护） · ") : QString();
    if (inputs.reconnectText.has_value() && down) {
        return QStringLiteral("quorvane · ") + blocked + *inputs.reconnectText;
    }
    if (!blocked.isEmpty()) {
        return QStringLiteral("quorvane · 网络已阻止（断线保护）");
    }
    return trayToolTip(inputs.stage, inputs.regionName);
}

QString trayToggleLabel(ConnectionStage stage) {
    return stage == ConnectionStage::connected ? QStringLiteral("断开连接")
                                               : QStringLiteral("连接");
}

bool trayToggleEnabled(const TrayInputs& inputs) {
    // Signed out, the toggle can only end a connection that is still up.
    const bool mayAct = inputs.signedIn || inputs.stage == ConnectionStage::connected;
    return mayAct && inputs.buttonHasAction;
}

std::optional<QString> trayRegionLine(const TrayInputs& inputs) {
    if (!inputs.signedIn || !inputs.regionName.has_value() ||
        inputs.regionName->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return inputs.regionName;
}

std::optional<QString> trayRegionName(const core::ConnectionSnapshot& snapshot,
                                      const std::optional<core::NodeRecord>& shownNode) {
    // Connecting and disconnecting count as well, so the name stays that of the connection while
    // it is being set up or ended.
    if (snapshot.stage != ConnectionStage::disconnected) {
        if (snapshot.node.has_value() && !snapshot.node->name.isEmpty()) {
            return snapshot.node->name;
        }
        if (snapshot.nodeName.has_value() && !snapshot.nodeName->isEmpty()) {
            return snapshot.nodeName;
        }
    }
    if (shownNode.has_value()) {
        // May be empty, unlike the names above; trayRegionLine and trayToolTip treat a blank name
        // as none.
        return shownNode->name;
    }
    return std::nullopt;
}

QString trayHintTitle() {
    return QStringLiteral("quorvane 仍在运行");
}

QString trayHintText() {
    return QStringLiteral(
        "窗口已隐藏到通知区域，连接保持不变。点击图标重新打开窗口，在图标菜单中选择“退出”结束程序"
        "。");
}

}  // namespace quorvane::ui::tray
