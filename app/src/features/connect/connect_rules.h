#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/connection_models.h"
#include "core/models.h"
#include "features/shell/home_rules.h"

// The connect page's rules over plain values: every text and look it derives from the two
// controllers, tested as tables without widgets.
namespace quorvane::ui::connect {

using home::_dropdownNodeId;
using home::_latencyLabel;
using home::nodeItemText;

// "试用中" for no or a blank plan code; else by the lower-cased code "月度套餐" (month),
// "季度套餐" (quarter), "年度套餐" (year), tested in that order; else the code as given.
QString _subscriptionLabel(const std::optional<QString>& planCode);
// When the subscription ends, else when the trial ends, else "暂无有效到期时间".
QString _accessExpiryLabel(const core::DashboardState& dashboard);

// The page's inputs at one rebuild, as read from the controllers and the shell.
struct ConnectInputs {
    core::ConnectionStage stage = core::ConnectionStage::disconnected;
    std::optional<core::NativeTunnelPreparation> preparation;
    bool isBusy = false;
    bool isRestoring = false;
    bool fingerprintReady = false;
    bool deviceRegistered = false;
    std::optional<QString> snapshotMessage;
    QString bridgeSummary;
    // A failed or lost connection, shown until the next attempt or a change of tab.
    std::optional<QString> connectionError;
    bool fingerprintFailed = false;
};

// The values the page derives from its inputs.
struct ConnectState {
    bool connected = false;
    bool permissionRequired = false;
    bool coreUnavailable = false;
    bool deviceNotReady = false;
};
ConnectState deriveConnectState(const ConnectInputs& inputs);

enum class ConnectAction { None, Toggle, RequestPermission };
// Asking for permission when the host needs it, else connecting or disconnecting; nothing while
// busy, restoring, or before this device holds a seat. Being without a core keeps the action:
// the attempt then says why it cannot connect.
ConnectAction connectButtonAction(const ConnectInputs& inputs);
QString connectButtonLabel(const ConnectInputs& inputs);
// The failure first, then the snapshot's message, then what the page is waiting for.
QString connectStatusLine(const ConnectInputs& inputs);
// The status line in the error colour while it shows a failure.
QColor connectStatusColor(const ConnectInputs& inputs);

// The three looks of the round button.
enum class ConnectLook { Connected, Disabled, Ready };
ConnectLook connectButtonLook(core::ConnectionStage stage, bool hasAction);

struct ConnectLookColors {
    QColor fill;
    QColor ring;
    QColor icon;
    QColor label;
    // Transparent for no shadow.
    QColor shadow;
    // The shield when connected, else the power symbol.
    bool shieldIcon = false;
    bool operator==(const ConnectLookColors&) const = default;
};
ConnectLookColors connectLookColors(ConnectLook look);

QString heroTitle(core::ConnectionStage stage);
QString heroSubtitle(core::ConnectionStage stage);

// The two metric cards about the region: value and caption.
struct MetricText {
    QString value;
    QString caption;
    bool operator==(const MetricText&) const = default;
};
MetricText regionMetric(const std::optional<core::NodeRecord>& node);
MetricText latencyMetric(const std::optional<qint64>& snapshotLatencyMs,
                         const std::optional<core::NodeRecord>& node);
// "1/3": active devices of the dashboard over the profile's limit.
QString deviceUsage(const core::DashboardState& dashboard);
// The node the page shows: the selected one, else the service's recommendation.
std::optional<core::NodeRecord> shownNode(const std::optional<core::NodeRecord>& selected,
                                          const core::DashboardState& dashboard);
// The recommended node's name, or "暂无".
QString recommendedRegionName(const core::DashboardState& dashboard);

// What the page says while the host keeps the network blocked on purpose; none while it does
// not. A block found at start was left by a run that ended while protecting the user.
struct NetworkBlockNotice {
    QString title;
    QString text;
    bool operator==(const NetworkBlockNotice&) const = default;
};
std::optional<NetworkBlockNotice> networkBlockNotice(bool blocked, bool sinceStart);
inline constexpr const char* kReconnectText = "重新连接";
inline constexpr const char* kRestoreNetworkText = "恢复网络";

}  // namespace quorvane::ui::connect
