/*
 * Implements two connection engines: one simulates a connection after a delay, the other asks the
 * host through a tunnel adapter and uses the simulated one when the host does not serve the call.
 * A request enters the adaptive engine and comes back as the host's snapshot, as a StateError with
 * a user text, or as the simulated result. The simulated engine holds its last snapshot in a
 * shared state, which connect and disconnect replace and status reads. Host errors end a connect,
 * while status and disconnect fall back on them as well.
 */
#include "core/connection_engine.h"

#include <qcoro/qcorotimer.h>

#include "engine/messenger/method_channel.h"

namespace quorvane::core {

namespace {

// Both engines throw this: the adaptive one before it falls back, the simulated one when it is
// used directly.
const QString kGlobalNeedsCore = QStringLiteral("全局代理需要系统代理内核，当前客户端暂未接入。");

// An empty message says nothing either; the fixed text is more use to the user.
QString messageOr(const std::optional<std::string>& message, const QString& fallback) {
    return message && !message->empty() ? QString::fromStdString(*message) : fallback;
}

}  // namespace

// The text is stored as UTF-8, which is why message() decodes what() with fromUtf8.
NotWiredException::NotWiredException()
    : std::runtime_error(QStringLiteral("原生连接桥接暂未接入。").toStdString()) {}

// --- MockConnectionEngine ---------------------------------------------------------------------

MockConnectionEngine::MockConnectionEngine(Delays delays, ConnectionSnapshot initial)
    : _state(std::make_shared<State>(State{std::move(initial)})), _delays(delays) {}

// connect calls first() on the result for an automatic protocol and for a failover, so each branch
// must return at least one entry, the preferred one in front. "US" and "us" both give wireGuard
// first; an unknown or empty code ends at the last return, with reality first.
QList<TunnelProtocol> MockConnectionEngine::supportedProtocols(const QString& regionCode) {
    const QString region = regionCode.toLower();
    if (region == QLatin1String("us")) {
        return {TunnelProtocol::wireGuard, TunnelProtocol::reality};
    }
    if (region == QLatin1String("jp")) {
        return {TunnelProtocol::vlessWs, TunnelProtocol::wireGuard};
    }
    return {TunnelProtocol::reality, TunnelProtocol::vlessWs};
}

QCoro::Task<ConnectionSnapshot> MockConnectionEngine::connect(ConnectionRequest request) {
    // Keeps the state alive through the wait. The delay is read before the coroutine suspends;
    // after that, nothing may touch a member, because the engine may be gone.
    const auto state = _state;
    co_await QCoro::sleepFor(_delays.connect);
    // Checked after the wait, so a refusal takes as long as a successful connect.
    if (request.preferences.proxyMode == ProxyMode::global) {
        throw StateError(kGlobalNeedsCore);
    }
    const NodeRecord& node = request.node;
    const QList<TunnelProtocol> supported = supportedProtocols(node.regionCode);
    // An automatic choice becomes the region's first protocol, vlessWs for "jp", and therefore
    // always passes the support check below. Only an explicit choice can be refused or replaced.
    const TunnelProtocol requested = request.preferences.protocol == TunnelProtocol::auto_
                                         ? supported.first()
                                         : request.preferences.protocol;
    const bool requestedSupported = supported.contains(requested);
    const QString region = node.regionCode.toUpper();
    if (!requestedSupported && !request.preferences.allowAutoFailover) {
        throw StateError(protocolLabel(requested) + QStringLiteral(" 当前不适用于 ") + region +
                         QStringLiteral(" 地区。"));
    }
    // With reality requested in "us", failover turned on gives wireGuard here; turned off, the
    // StateError above has already ended the call.
    const TunnelProtocol chosen = requestedSupported ? requested : supported.first();

    ConnectionSnapshot snapshot;
    snapshot.stage = ConnectionStage::connected;
    snapshot.node = node;
    snapshot.protocol = chosen;
    // Built from the node id alone, so connecting again to the same node gives the same session
    // id, and disconnect can rebuild it without looking up the old snapshot.
    snapshot.sessionId = QStringLiteral("session-") + node.id;
    snapshot.nodeId = node.id;
    snapshot.nodeName = node.name;
    snapshot.regionCode = node.regionCode;
    snapshot.connectedAt = DateTime::now();
    snapshot.updatedAt = DateTime::now();
    // A node without a measured latency leaves the snapshot's default in place.
    if (node.latencyMs) {
        snapshot.latencyMs = *node.latencyMs;
    }
    // Compared with the resolved protocol, not with the preference, so an automatic choice is not
    // announced as a switch.
    snapshot.message = chosen == requested
                           ? QStringLiteral("已通过 ") + region + QStringLiteral(" 地区连接。")
                           : QStringLiteral("首选协议暂不可用，已自动切换为 ") +
                                 protocolLabel(chosen) + QStringLiteral("。");
    // Stored only once everything has succeeded; after a refused connect, status still returns the
    // earlier snapshot.
    state->last = snapshot;
    co_return snapshot;
}

QCoro::Task<ConnectionSnapshot> MockConnectionEngine::status() {
    co_return _state->last;
}

// Starts from a new snapshot instead of editing the last one, so the latency and connection time
// of the ended session are not carried over. Without a node the id, name and region fields keep
// their defaults.
QCoro::Task<ConnectionSnapshot> MockConnectionEngine::disconnect(std::optional<NodeRecord> node) {
    const auto state = _state;
    co_await QCoro::sleepFor(_delays.disconnect);
    ConnectionSnapshot snapshot;
    snapshot.stage = ConnectionStage::disconnected;
    snapshot.node = node;
    snapshot.protocol = TunnelProtocol::auto_;
    if (node) {
        snapshot.sessionId = QStringLiteral("session-") + node->id;
        snapshot.nodeId = node->id;
        snapshot.nodeName = node->name;
        snapshot.regionCode = node->regionCode;
    }
    snapshot.updatedAt = DateTime::now();
    snapshot.message = QStringLiteral("连接已断开。");
    state->last = snapshot;
    co_return snapshot;
}

ConnectionSnapshot MockConnectionEngine::lastSnapshot() const {
    return _state->last;
}

// --- AdaptiveConnectionEngine -----------------------------------------------------------------

AdaptiveConnectionEngine::AdaptiveConnectionEngine(std::shared_ptr<TunnelAdapter> adapter,
                                                   std::shared_ptr<MockConnectionEngine> simulated)
    : _adapter(std::move(adapter)), _simulated(std::move(simulated)) {}

NativeTunnelPreparation AdaptiveConnectionEngine::fallbackPreparation() {
    return NativeTunnelPreparation{false, false, QStringLiteral("fallback"),
                                   QStringLiteral("当前连接路径无需额外系统准备。")};
}

// Changes only the message; stage, node and times stay as the simulated engine set them. A
// snapshot without a message gets the second default sentence after the prefix.
ConnectionSnapshot AdaptiveConnectionEngine::markFallback(ConnectionSnapshot snapshot) {
    snapshot.message =
        QStringLiteral("当前连接路径可用。") +
        snapshot.message.value_or(QStringLiteral("本次会话会继续使用当前连接路径。"));
    return snapshot;
}

// Codes are matched exactly, including case. The host's own message is shown only for
// INVALID_ARGUMENT and for codes not listed here; for the others it is dropped in favour of the
// fixed text.
QString AdaptiveConnectionEngine::hostErrorText(const std::string& code,
                                                const std::optional<std::string>& message) {
    if (code == "PERMISSION_REQUIRED") {
        return QStringLiteral("需要先完成系统 VPN 权限授权。");
    }
    if (code == "UNAVAILABLE") {
        return QStringLiteral("真实代理内核未接入，暂时无法进行代理测试或系统代理连接。");
    }
    if (code == "PROXY_TEST_FAILED") {
        return QStringLiteral("代理节点连通性测试失败，请切换节点后重试。");
    }
    if (code == "PROXY_FAILED") {
        return QStringLiteral("系统代理启用失败，请检查系统权限后重试。");
    }
    if (code == "START_FAILED") {
        return QStringLiteral("真实代理内核启动失败，请重新安装最新版本后重试。");
    }
    if (code == "INVALID_ARGUMENT") {
        return messageOr(message, QStringLiteral("连接参数不完整，请切换节点后重试。"));
    }
    if (code == "IO_ERROR") {
        return QStringLiteral("连接配置写入失败，请检查安装目录权限后重试。");
    }
    return messageOr(message, QStringLiteral("原生连接桥接失败，请稍后重试。"));
}

// Each operation copies what it needs before its first wait, so the engine may be destroyed
// while one is still running. The fallbacks are taken after the catch blocks, where waiting is
// allowed.

QCoro::Task<ConnectionSnapshot> AdaptiveConnectionEngine::connect(ConnectionRequest request) {
    const auto adapter = _adapter;
    const auto simulated = _simulated;
    try {
        // The request is passed as a copy because the fallback below still needs it whole.
        // Exceptions other than the three types caught here go straight to the caller.
        co_return co_await adapter->connect(request);
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    } catch (const messenger::PlatformException& error) {
        // A host that reports an error does serve the tunnel, so the failure is shown to the user
        // and not covered by a simulated connection.
        throw StateError(hostErrorText(error.code, error.message));
    }
    // The simulated engine would refuse this too, but only after its delay; here the user hears at
    // once.
    if (request.preferences.proxyMode == ProxyMode::global) {
        throw StateError(kGlobalNeedsCore);
    }
    co_return markFallback(co_await simulated->connect(std::move(request)));
}

QCoro::Task<ConnectionSnapshot> AdaptiveConnectionEngine::status() {
    const auto adapter = _adapter;
    const auto simulated = _simulated;
    // Unlike in connect, a host error also leads to the fallback, so the answer is then the
    // simulated engine's last snapshot, whatever the host's tunnel is doing.
    try {
        co_return co_await adapter->status();
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    } catch (const messenger::PlatformException&) {
    }
    co_return markFallback(co_await simulated->status());
}

QCoro::Task<ConnectionSnapshot> AdaptiveConnectionEngine::disconnect(
    std::optional<NodeRecord> node) {
    const auto adapter = _adapter;
    const auto simulated = _simulated;
    try {
        co_return co_await adapter->disconnect(node);
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    } catch (const messenger::PlatformException&) {
    }
    // The result is not passed through markFallback, so the user sees the plain disconnect
    // message.
    co_return co_await simulated->disconnect(std::move(node));
}

QCoro::Task<NativeTunnelPreparation> AdaptiveConnectionEngine::prepare() {
    const auto adapter = _adapter;
    try {
        co_return co_await adapter->prepare();
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    } catch (const messenger::PlatformException&) {
    }
    co_return fallbackPreparation();
}

QCoro::Task<NativeTunnelPreparation> AdaptiveConnectionEngine::requestPermission() {
    const auto adapter = _adapter;
    try {
        co_return co_await adapter->requestPermission();
    } catch (const messenger::MissingPluginException&) {
    } catch (const NotWiredException&) {
    } catch (const messenger::PlatformException& error) {
        // "PERMISSION_REQUIRED" is thrown to the user as a StateError, whereas a code such as
        // "UNAVAILABLE" leaves the handler and ends in the fallback preparation.
        if (error.code.starts_with("PERMISSION_")) {
            throw StateError(
                messageOr(error.message, QStringLiteral("无法打开系统 VPN 权限确认。")));
        }
    }
    co_return fallbackPreparation();
}

}  // namespace quorvane::core
