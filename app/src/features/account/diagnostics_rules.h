#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/connection_models.h"
#include "core/failure_texts.h"
#include "core/models.h"

// The diagnostics page's rules over plain values, tested as tables without widgets.
namespace quorvane::ui::diagnostics {

// "是" or "否"; no report reads "否".
QString readyLabel(const std::optional<core::NativeTunnelPreparation>& preparation);
QString permissionLabel(const std::optional<core::NativeTunnelPreparation>& preparation);
// The report's platform, or "未知".
QString platformLabel(const std::optional<core::NativeTunnelPreparation>& preparation);
// The report's message, or "暂时还没有运行准备检查。".
QString messageLabel(const std::optional<core::NativeTunnelPreparation>& preparation);
// Only a report that asks for permission offers the button.
bool showsPermissionButton(const std::optional<core::NativeTunnelPreparation>& preparation);
// The selected node's name, or "自动".
QString preferredRegionLabel(const std::optional<core::NodeRecord>& node);
// "已缓存到本地" or "未缓存".
QString sessionStateLabel(bool hasSession);
// The label of the host status's protocol, or of auto without a status.
QString statusProtocolLabel(const std::optional<core::ConnectionSnapshot>& status);
// One line per recorded failure, newest first: "2025-03-07 09:05 · 更新 · <raw text>"; one line
// "暂时没有错误记录。" without any.
QStringList failureLogLines(const QList<core::FailureRecord>& records);

// What happens when a connection ends without the user asking, and what the host does now.
struct DropHandling {
    bool autoReconnect = true;
    bool blockOnDrop = false;
    // The host can block (it answered); and it does now.
    bool blockAvailable = false;
    bool networkBlocked = false;
};
// "断线自动重连：开启", "断线保护：关闭", "网络状态：正常" (or "已阻止（断线保护）", or "未知"
// without a host that answers).
QStringList dropHandlingLines(const DropHandling& handling);

}  // namespace quorvane::ui::diagnostics
