#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/connection_engine.h"
#include "core/connection_models.h"
#include "core/connection_storage.h"

class QTimer;

namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::core {

struct ConnectionControllerTimings {
    // Period of the host status poll; its first tick comes one period after it starts.
    std::chrono::milliseconds statusPollInterval{8000};
    SimulatedEngineDelays simulatedDelays{};
};

// The connection state of the signed-in user and the only driver of the connection engine.
// Every change a screen can see ends with changed(). Operations may interleave at their waits;
// the controller may be destroyed or disposed while any of them waits, after which they neither
// touch it nor notify.
class ConnectionController : public QObject {
    Q_OBJECT
public:
    // Gives the node to connect to for the selected one, with the connection config the tunnel
    // needs; with forceReassign the service may hand out a different node.
    using NodeResolver = std::function<QCoro::Task<NodeRecord>(
        NodeRecord selected, ConnectionPreferences preferences, bool forceReassign)>;

    using Timings = ConnectionControllerTimings;

    // The engine talks to the host over the tunnel channel of `messenger`.
    ConnectionController(NodeResolver nodeResolver,
                         std::shared_ptr<platform::PreferencesStore> store,
                         messenger::BinaryMessenger* messenger, Timings timings = {},
                         QObject* parent = nullptr);
    // With a given engine.
    ConnectionController(NodeResolver nodeResolver,
                         std::shared_ptr<platform::PreferencesStore> store,
                         std::shared_ptr<AdaptiveConnectionEngine> engine, Timings timings = {},
                         QObject* parent = nullptr);
    ~ConnectionController() override;

    const std::optional<QString>& ownerUserId() const { return _ownerUserId; }
    const QList<NodeRecord>& nodes() const { return _nodes; }
    // The exact fields the last applied node list was compared by (none before the first).
    const std::optional<QByteArray>& nodesSignature() const { return _nodesSignature; }
    const std::optional<QString>& selectedNodeId() const { return _selectedNodeId; }
    const ConnectionPreferences& preferences() const { return _preferences; }
    const QList<ConnectionSnapshot>& recentConnections() const { return _recentConnections; }
    const ConnectionSnapshot& snapshot() const { return _snapshot; }
    const std::optional<ConnectionSnapshot>& nativeStatus() const { return _nativeStatus; }
    const std::optional<DateTime>& lastNativeSyncAt() const { return _lastNativeSyncAt; }
    const std::optional<NativeTunnelPreparation>& nativePreparation() const {
        return _nativePreparation;
    }
    bool isBusy() const { return _isBusy; }
    bool isRestoring() const { return _isRestoring; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    // How many failures have been recorded so far: a screen shows each one once, even when two
    // in a row carry the same text.
    quint64 failureCount() const { return _failureCount; }
    const std::optional<QString>& persistNotice() const { return _persistNotice; }
    // Whether the last connect failed because the service refused the node itself (its
    // assignment or profile, a seat): trying the same again cannot help.
    bool lastConnectRefusedByService() const { return _lastConnectRefusedByService; }
    // Whether the status poll runs.
    bool isMonitoring() const { return _nativeMonitor != nullptr; }

    // Global mode's right to open the TUN interface, as the host last reported it: none while
    // unchecked or when the host cannot tell (then a global connect goes on as always).
    const std::optional<GlobalModeAccess>& globalModeAccess() const { return _globalModeAccess; }
    bool globalModeChecked() const { return _globalModeChecked; }
    // The last connect was not asked for because global mode is not allowed here; its reason is
    // the error message.
    bool globalModeBlocked() const { return _globalModeBlocked; }
    // What asking the system for the right came to, until the next ask.
    const std::optional<GlobalModeGrant>& globalModeGrant() const { return _globalModeGrant; }
    bool isGrantingGlobalMode() const { return _isGrantingGlobalMode; }
    // An elevated copy was started and takes over: this client is to end.
    bool isRelaunchingElevated() const { return _relaunchingElevated; }

    std::optional<NodeRecord> selectedNode() const;
    const ConnectionEngineDescriptor& descriptor() const { return connectionEngineDescriptor(); }
    QString bridgeSummary() const;
    QString bridgeStageLabel() const;

    void bootstrap();
    // Switches to a user, restoring that user's stored state. A failure of the store is passed
    // on after the restoring flag is cleared.
    QCoro::Task<void> adoptUser(QString userId);
    void syncNodes(QList<NodeRecord> nodes, std::optional<NodeRecord> preferredNode);
    void selectNode(QString nodeId);
    void updateProxyMode(ProxyMode mode);
    void updateProtocol(TunnelProtocol protocol);
    void setAutoFailover(bool allow);

    // These report failures through errorMessage and never throw.
    QCoro::Task<void> connect();
    QCoro::Task<void> disconnect();
    QCoro::Task<void> toggle();
    QCoro::Task<void> refreshNativeStatus();
    QCoro::Task<void> refreshNativePreparation();
    QCoro::Task<void> requestNativePermission();
    // The host said that the connection ended by itself: the host's state is read at once, as a
    // poll tick would read it.
    QCoro::Task<void> hostReportedConnectionLost();
    // Asks the host whether global mode is allowed here; a failure leaves the last answer.
    QCoro::Task<void> refreshGlobalModeAccess();
    // Asks the system for global mode's right, once, through the host (policykit's prompt on
    // Linux, an elevated copy of the program on Windows), and connects once it is granted.
    QCoro::Task<void> grantGlobalModeAccess();

    // Stops the status poll and drops every listener; nothing is notified afterwards. Running
    // operations are neither cancelled nor awaited, and the tunnel is left as it is.
    void dispose();

    // The text a failure is shown as.
    static QString failureText(const std::exception_ptr& failure);
    // What a connection that the host found ended on its own is reported as.
    static QString connectionLostText();
    // The service answered that it will not hand out this node (4xx), as opposed to a failure
    // on the way or of the host.
    static bool isServiceRefusal(const std::exception_ptr& failure);

signals:
    void changed();

private:
    void _notify();
    // Records a failure the screens must show.
    void _fail(const QString& text);
    void _persist();
    QCoro::Task<void> _savePersisted(ConnectionStateCache cache);

    // The steps of connect(), in order.
    // Asks the engine to prepare, and for permission when it needs one; false when permission
    // is still missing afterwards (the error text is then set).
    QCoro::Task<bool> _prepareTunnel();
    void _showConnecting(const NodeRecord& resolved);
    // Connects to `resolved`; when that fails, once more to the node the resolver reassigns.
    QCoro::Task<void> _connectWithOneRetry(NodeRecord selected, NodeRecord resolved);
    void _rememberConnection();
    // Before any connect: in global mode, whether the host says the core may open its
    // interface; false (the reason recorded, nothing asked of the host) when it may not, or when
    // the controller went away meanwhile.
    QCoro::Task<bool> _globalModeAllowed();
    // Asks the host whether global mode may run and keeps its answer; false when the host gave
    // none that can be read (the last answer stays). Call only while the controller is alive.
    QCoro::Task<bool> _readGlobalModeAccess();

    // Reads the host's status and merges it into the snapshot and the preparation.
    QCoro::Task<void> _refreshHostState();
    void _updateStatusPoll();
    void _cancelStatusPoll();
    QCoro::Task<void> _pollTick();
    // The end of an operation that reports its failure through errorMessage: `record` (or, by
    // default, setting the failure's text) runs on failure, then `settle`, then listeners are
    // notified.
    // The end of the three host queries: _finishOperation, then the status poll follows the
    // host's state when the query succeeded. Call only while the controller is alive.
    QCoro::Task<void> _finishHostQuery(std::exception_ptr failure);
    QCoro::Task<void> _finishOperation(std::exception_ptr failure,
                                       std::function<void(std::exception_ptr)> record = {},
                                       std::function<void()> settle = {});

    NodeResolver _nodeResolver;
    std::shared_ptr<ConnectionStorage> _storage;
    std::shared_ptr<AdaptiveConnectionEngine> _engine;
    Timings _timings;

    std::optional<QString> _ownerUserId;
    QList<NodeRecord> _nodes;
    std::optional<QByteArray> _nodesSignature;
    std::optional<QString> _selectedNodeId;
    ConnectionPreferences _preferences;
    QList<ConnectionSnapshot> _recentConnections;
    ConnectionSnapshot _snapshot;
    std::optional<ConnectionSnapshot> _nativeStatus;
    std::optional<DateTime> _lastNativeSyncAt;
    std::optional<NativeTunnelPreparation> _nativePreparation;
    bool _isBusy = false;
    // From the first resolve to the end of the second engine attempt of a connect.
    bool _connectAttemptsRunning = false;
    bool _isRestoring = false;
    std::optional<QString> _errorMessage;
    quint64 _failureCount = 0;
    std::optional<QString> _persistNotice;
    bool _lastConnectRefusedByService = false;
    QTimer* _nativeMonitor = nullptr;
    bool _disposed = false;
    std::optional<GlobalModeAccess> _globalModeAccess;
    bool _globalModeChecked = false;
    bool _globalModeBlocked = false;
    std::optional<GlobalModeGrant> _globalModeGrant;
    bool _isGrantingGlobalMode = false;
    bool _relaunchingElevated = false;
};

}  // namespace quorvane::core
