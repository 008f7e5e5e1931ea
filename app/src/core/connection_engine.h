#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "core/connection_models.h"
#include "core/errors.h"
#include "core/global_mode_access.h"

namespace quorvane::core {

// The host answered a tunnel call with nothing: it does not carry tunnels (yet).
class NotWiredException : public std::runtime_error {
public:
    NotWiredException();

    QString message() const { return QString::fromUtf8(what()); }
};

// What turns a connection request into a running tunnel and reports on it.
class ConnectionEngine {
public:
    virtual ~ConnectionEngine() = default;

    virtual QCoro::Task<ConnectionSnapshot> connect(ConnectionRequest request) = 0;
    virtual QCoro::Task<ConnectionSnapshot> status() = 0;
    virtual QCoro::Task<ConnectionSnapshot> disconnect(std::optional<NodeRecord> node) = 0;
};

// Whether the host keeps the system proxy on the dead local port when a connection ends
// without the user asking (blockOnDrop), and whether it does so now (blocked).
struct NetworkBlockState {
    bool blockOnDrop = false;
    bool blocked = false;
    friend bool operator==(const NetworkBlockState&, const NetworkBlockState&) = default;
};

// The bridge to the host program.
class TunnelAdapter {
public:
    virtual ~TunnelAdapter() = default;

    // A host that cannot block answers NotWiredException (the default here), and so does one
    // that does not carry tunnels at all.
    virtual QCoro::Task<NetworkBlockState> blockStatus();
    virtual QCoro::Task<NetworkBlockState> setBlockOnDrop(bool enabled);

    virtual QCoro::Task<ConnectionSnapshot> connect(ConnectionRequest request) = 0;
    virtual QCoro::Task<ConnectionSnapshot> status() = 0;
    virtual QCoro::Task<NativeTunnelPreparation> prepare() = 0;
    virtual QCoro::Task<NativeTunnelPreparation> requestPermission() = 0;
    virtual QCoro::Task<ConnectionSnapshot> disconnect(std::optional<NodeRecord> node) = 0;
    // Whether global mode's TUN interface is allowed, and asking the system for it. A host that
    // cannot tell fails with NotWiredException (so by default) or MissingPluginException.
    virtual QCoro::Task<GlobalModeAccess> globalModeAccess();
    virtual QCoro::Task<GlobalModeGrant> grantGlobalModeAccess();
};

// How long the simulated engine pretends to work.
struct SimulatedEngineDelays {
    std::chrono::milliseconds connect{950};
    std::chrono::milliseconds disconnect{500};
};

// A simulated engine that needs no host: it waits a little, picks a protocol from the node's
// region and reports a connection it does not make.
class MockConnectionEngine : public ConnectionEngine {
public:
    using Delays = SimulatedEngineDelays;

    explicit MockConnectionEngine(Delays delays = {},
                                  ConnectionSnapshot initial = simulatedIdleSnapshot());

    QCoro::Task<ConnectionSnapshot> connect(ConnectionRequest request) override;
    // The last snapshot, at once.
    QCoro::Task<ConnectionSnapshot> status() override;
    QCoro::Task<ConnectionSnapshot> disconnect(std::optional<NodeRecord> node) override;

    ConnectionSnapshot lastSnapshot() const;

    // The protocols a region supports, its default first (the code compared in lower case).
    static QList<TunnelProtocol> supportedProtocols(const QString& regionCode);

private:
    // Shared with running operations, so the engine may be destroyed while one waits.
    struct State {
        ConnectionSnapshot last;
    };
    std::shared_ptr<State> _state;
    Delays _delays;
};

// The engine the controller drives: the host first, over the tunnel adapter; the simulated
// engine when the host does not serve the tunnel at all. Host errors of a connect become
// StateErrors with fixed user texts. It remembers nothing between calls.
class AdaptiveConnectionEngine : public ConnectionEngine {
public:
    AdaptiveConnectionEngine(std::shared_ptr<TunnelAdapter> adapter,
                             std::shared_ptr<MockConnectionEngine> simulated);

    QCoro::Task<ConnectionSnapshot> connect(ConnectionRequest request) override;
    QCoro::Task<ConnectionSnapshot> status() override;
    QCoro::Task<ConnectionSnapshot> disconnect(std::optional<NodeRecord> node) override;
    QCoro::Task<NativeTunnelPreparation> prepare();
    QCoro::Task<NativeTunnelPreparation> requestPermission();
    // None when the host cannot tell (an older host, no host at all): a global connect then goes
    // on as it always did.
    QCoro::Task<std::optional<GlobalModeAccess>> globalModeAccess();
    QCoro::Task<GlobalModeGrant> grantGlobalModeAccess();

    const ConnectionEngineDescriptor& descriptor() const { return connectionEngineDescriptor(); }

    // Ready false, no permission needed, platform "fallback".
    static NativeTunnelPreparation fallbackPreparation();
    // The simulated engine's snapshot, its message prefixed to say the fallback path is in use.
    static ConnectionSnapshot markFallback(ConnectionSnapshot snapshot);
    // The user text for a host error code of a connect.
    static QString hostErrorText(const std::string& code,
                                 const std::optional<std::string>& message);

private:
    std::shared_ptr<TunnelAdapter> _adapter;
    std::shared_ptr<MockConnectionEngine> _simulated;
};

}  // namespace quorvane::core
