#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

#include "core/date_time.h"
#include "core/models.h"

// The values the connection subsystem passes around: stages, protocols and modes with their
// wire names and labels, snapshots of the tunnel, the user's preferences and the state kept per
// user. All are immutable values.
namespace quorvane::core {

// The declaration order is the look-up order of the *FromName functions.
enum class ConnectionStage { disconnected, connecting, connected, disconnecting };
// `auto_` is written "auto" on the wire; the word itself is reserved in C++.
enum class TunnelProtocol { auto_, wireGuard, vlessWs, reality };
enum class ProxyMode { smart, global };

inline constexpr ConnectionStage kAllConnectionStages[] = {
    ConnectionStage::disconnected, ConnectionStage::connecting, ConnectionStage::connected,
    ConnectionStage::disconnecting};
inline constexpr TunnelProtocol kAllTunnelProtocols[] = {
    TunnelProtocol::auto_, TunnelProtocol::wireGuard, TunnelProtocol::vlessWs,
    TunnelProtocol::reality};
inline constexpr ProxyMode kAllProxyModes[] = {ProxyMode::smart, ProxyMode::global};

QString wireName(ConnectionStage stage);
QString wireName(TunnelProtocol protocol);
QString wireName(ProxyMode mode);

// Exact, case-sensitive matches; anything else (or none) gives the first value.
ConnectionStage connectionStageFromName(const std::optional<QString>& name);
TunnelProtocol tunnelProtocolFromName(const std::optional<QString>& name);
ProxyMode proxyModeFromName(const std::optional<QString>& name);

// "未连接", "连接中", "已连接", "断开中".
QString connectionStageLabel(ConnectionStage stage);
// "自动", "WireGuard", "VLESS", "Reality".
QString protocolLabel(TunnelProtocol protocol);
// "智能代理", "全局代理".
QString proxyModeLabel(ProxyMode mode);

// One observation of the tunnel.
struct ConnectionSnapshot {
    ConnectionStage stage = ConnectionStage::disconnected;
    std::optional<NodeRecord> node;
    TunnelProtocol protocol = TunnelProtocol::auto_;
    std::optional<QString> sessionId;
    std::optional<QString> nodeId;
    std::optional<QString> nodeName;
    // As the node gives it; never case-folded.
    std::optional<QString> regionCode;
    std::optional<DateTime> connectedAt;
    std::optional<DateTime> updatedAt;
    std::optional<std::int64_t> latencyMs;
    std::optional<double> throughputMbps;
    std::optional<QString> message;

    // Every key present, nulls for missing values; the node without its connection config.
    Json toJson() const;
    // Raises DecodingError for a value of the wrong type; unparsable date texts and a "node"
    // that is not an object are simply absent.
    static ConnectionSnapshot fromJson(const Json& json);
};

// Disconnected, protocol auto, nothing else.
ConnectionSnapshot idleConnectionSnapshot();
// The idle snapshot with the message "当前未连接。", where the simulated engine starts.
ConnectionSnapshot simulatedIdleSnapshot();

struct ConnectionPreferences {
    TunnelProtocol protocol = TunnelProtocol::auto_;
    bool allowAutoFailover = true;
    ProxyMode proxyMode = ProxyMode::smart;

    ConnectionPreferences copyWith(std::optional<TunnelProtocol> protocol = std::nullopt,
                                   std::optional<bool> allowAutoFailover = std::nullopt,
                                   std::optional<ProxyMode> proxyMode = std::nullopt) const;

    Json toJson() const;
    static ConnectionPreferences fromJson(const Json& json);

    friend bool operator==(const ConnectionPreferences&, const ConnectionPreferences&) = default;
};

struct ConnectionRequest {
    NodeRecord node;
    ConnectionPreferences preferences;
};

// The host's report on whether this computer can carry a tunnel.
struct NativeTunnelPreparation {
    bool ready = false;
    bool permissionRequired = false;
    QString platform = QStringLiteral("unknown");
    QString message = QStringLiteral("准备状态暂不可用。");

    Json toJson() const;
    static NativeTunnelPreparation fromJson(const Json& json);

    friend bool operator==(const NativeTunnelPreparation&,
                           const NativeTunnelPreparation&) = default;
};

struct ConnectionEngineDescriptor {
    QString name;
    QList<TunnelProtocol> supportedProtocols;
};

// "Adaptive launch engine", with every protocol in declaration order.
const ConnectionEngineDescriptor& connectionEngineDescriptor();

// What is kept for one user across restarts.
struct ConnectionStateCache {
    std::optional<QString> ownerUserId;
    std::optional<QString> selectedNodeId;
    ConnectionPreferences preferences;
    // Newest first.
    QList<ConnectionSnapshot> recentConnections;

    Json toJson() const;
    static ConnectionStateCache fromJson(const Json& json);
};

}  // namespace quorvane::core
