#include "core/connection_controller.h"

#include <QDataStream>
#include <QIODevice>
#include <QTimer>

#include <algorithm>

#include "core/async/operation.h"
#include "core/connection_engine/tunnel_adapter.h"
#include "core/failure_texts.h"

namespace quorvane::core {

namespace {

const QString kSelectRegionFirst = QStringLiteral("请先选择地区。");
const QString kAllowPermission = QStringLiteral("请在系统弹窗中允许 VPN 权限后再次点击连接。");
const QString kSaveFailed = QStringLiteral("本地连接偏好保存失败。");
constexpr int kRecentLimit = 5;

// The fields a node list is compared by. Names, region codes and connection configs are left
// out on purpose: they change nothing the controller decides.
QByteArray nodesSignatureOf(const QList<NodeRecord>& nodes,
                            const std::optional<NodeRecord>& preferredNode) {
    QByteArray signature;
    QDataStream out(&signature, QIODevice::WriteOnly);
    out << preferredNode.has_value() << (preferredNode ? preferredNode->id : QString());
    out << static_cast<qint64>(nodes.size());
    for (const auto& node : nodes) {
        out << node.id << node.priority << node.capacityScore << node.healthStatus << node.status
            << node.latencyMs.has_value() << node.latencyMs.value_or(0);
    }
    return signature;
}

}  // namespace

ConnectionController::ConnectionController(NodeResolver nodeResolver,
                                           std::shared_ptr<platform::PreferencesStore> store,
                                           messenger::BinaryMessenger* messenger, Timings timings,
                                           QObject* parent)
    : ConnectionController(std::move(nodeResolver), std::move(store),
                           std::make_shared<AdaptiveConnectionEngine>(
                               std::make_shared<MethodChannelTunnelAdapter>(messenger),
                               std::make_shared<MockConnectionEngine>(timings.simulatedDelays)),
                           timings, parent) {}

ConnectionController::ConnectionController(NodeResolver nodeResolver,
                                           std::shared_ptr<platform::PreferencesStore> store,
                                           std::shared_ptr<AdaptiveConnectionEngine> engine,
                                           Timings timings, QObject* parent)
    : QObject(parent),
      _nodeResolver(std::move(nodeResolver)),
      _storage(std::make_shared<ConnectionStorage>(std::move(store))),
      _engine(std::move(engine)),
      _timings(timings) {}

ConnectionController::~ConnectionController() = default;

std::optional<NodeRecord> ConnectionController::selectedNode() const {
    if (!_selectedNodeId) {
        return std::nullopt;
    }
    for (const auto& node : _nodes) {
        if (node.id == *_selectedNodeId) {
            return node;
        }
    }
    return std::nullopt;
}

QString ConnectionController::failureText(const std::exception_ptr& failure) {
    return showFailure(failure, FailureSite::Connection);
}

bool ConnectionController::isServiceRefusal(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        const int status = error.statusCode().value_or(0);
        return status >= 400 && status < 500;
    } catch (...) {
        return false;
    }
}

QString ConnectionController::connectionLostText() {
    return QStringLiteral("连接已断开：代理内核意外退出，请重新连接。");
}

void ConnectionController::_fail(const QString& text) {
    _errorMessage = text;
    ++_failureCount;
}

void ConnectionController::_notify() {
    if (!_disposed) {
        emit changed();
    }
}

void ConnectionController::dispose() {
    _disposed = true;
    _cancelStatusPoll();
    QObject::disconnect(this, &ConnectionController::changed, nullptr, nullptr);
}

// --- persistence ------------------------------------------------------------------------------

void ConnectionController::_persist() {
    if (!_ownerUserId) {
        return;
    }
    // Not awaited: the caller goes on while the store writes.
    _savePersisted(
        ConnectionStateCache{_ownerUserId, _selectedNodeId, _preferences, _recentConnections});
}

QCoro::Task<void> ConnectionController::_savePersisted(ConnectionStateCache cache) {
    const async::OwnerGuard guard(this);
    const auto storage = _storage;
    bool failed = false;
    try {
        co_await storage->save(std::move(cache));
    } catch (...) {
        failed = true;
    }
    if (!failed || !guard.alive()) {
        co_return;
    }
    // Told once in the controller's life, however often the store fails.
    if (_persistNotice != kSaveFailed) {
        _persistNotice = kSaveFailed;
        _fail(kSaveFailed);
        _notify();
    }
}

// --- user, nodes and preferences --------------------------------------------------------------

void ConnectionController::bootstrap() {
    _isRestoring = false;
    _notify();
}

QCoro::Task<void> ConnectionController::adoptUser(QString userId) {
    if (_ownerUserId == userId) {
        co_return;
    }
    const async::OwnerGuard guard(this);
    _isRestoring = true;
    _notify();
    _ownerUserId = userId;
    // The next node list is applied whatever it carries.
    _nodesSignature.reset();

    const auto storage = _storage;
    std::exception_ptr failure;
    try {
        const std::optional<ConnectionStateCache> stored = co_await storage->restore();
        guard.check();
        if (stored && stored->ownerUserId == userId) {
            _selectedNodeId = stored->selectedNodeId;
            _preferences = stored->preferences;
            _recentConnections = stored->recentConnections;
        } else {
            // Another user's (or no) state: start clean and claim the entry for this user.
            _selectedNodeId.reset();
            _preferences = ConnectionPreferences{};
            _recentConnections.clear();
            _snapshot = idleConnectionSnapshot();
            _persist();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The store's failure is the caller's to handle; the restoring look ends either way.
    std::function<void(std::exception_ptr)> record = [](std::exception_ptr error) {
        std::rethrow_exception(error);
    };
    std::function<void()> settle = [this] { _isRestoring = false; };
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(failure, record, settle);
    co_await std::move(ending);
}

void ConnectionController::syncNodes(QList<NodeRecord> nodes,
                                     std::optional<NodeRecord> preferredNode) {
    QByteArray signature = nodesSignatureOf(nodes, preferredNode);
    if (_nodesSignature == signature) {
        return;
    }
    _nodesSignature = std::move(signature);
    _nodes = std::move(nodes);

    const auto hasNode = [this](const QString& id) {
        return std::any_of(_nodes.cbegin(), _nodes.cend(),
                           [&id](const NodeRecord& node) { return node.id == id; });
    };
    if (!selectedNode()) {
        if (preferredNode && hasNode(preferredNode->id)) {
            _selectedNodeId = preferredNode->id;
        } else if (!_nodes.isEmpty()) {
            _selectedNodeId = _nodes.first().id;
        } else {
            _selectedNodeId.reset();
        }
    }
    if (_snapshot.node && !hasNode(_snapshot.node->id)) {
        ConnectionSnapshot unavailable;
        unavailable.message = QStringLiteral("当前选择的地区暂时不可用。");
        _snapshot = unavailable;
    }
    _persist();
    _notify();
}

void ConnectionController::selectNode(QString nodeId) {
    _selectedNodeId = std::move(nodeId);
    _persist();
    _notify();
}

void ConnectionController::updateProxyMode(ProxyMode mode) {
    _preferences = _preferences.copyWith(std::nullopt, std::nullopt, mode);
    _persist();
    _notify();
}

void ConnectionController::updateProtocol(TunnelProtocol protocol) {
    _preferences = _preferences.copyWith(protocol);
    _persist();
    _notify();
}

void ConnectionController::setAutoFailover(bool allow) {
    _preferences = _preferences.copyWith(std::nullopt, allow);
    _persist();
    _notify();
}

// --- connecting -------------------------------------------------------------------------------

QCoro::Task<void> ConnectionController::_finishOperation(
    std::exception_ptr failure, std::function<void(std::exception_ptr)> record,
    std::function<void()> settle) {
    if (!record) {
        record = [this](std::exception_ptr error) { _fail(failureText(error)); };
    }
    auto recordAtOnce =
        async::recordAtOnce([record](const async::Failure& failure) { record(failure.error); });
    std::function<void()> settleAndNotify = [this, settle] {
        if (settle) {
            settle();
        }
        _notify();
    };
    // Every argument named: g++ 12 destroys temporaries handed to a coroutine twice.
    const async::OwnerGuard<ConnectionController> guard(this);
    async::Failure captured = async::Failure::capture(failure);
    auto ending = async::finish(guard, std::move(captured), std::move(recordAtOnce),
                                std::move(settleAndNotify));
    co_await std::move(ending);
}

QCoro::Task<void> ConnectionController::connect() {
    const std::optional<NodeRecord> selected = selectedNode();
    if (!selected) {
        _fail(kSelectRegionFirst);
        _notify();
        co_return;
    }
    auto checkingMode = _globalModeAllowed();
    if (!co_await std::move(checkingMode)) {
        co_return;
    }
    const async::OwnerGuard guard(this);
    _isBusy = true;
    _errorMessage.reset();
    _lastConnectRefusedByService = false;
    _notify();

    const NodeResolver resolver = _nodeResolver;
    std::exception_ptr failure;
    try {
        auto resolving = resolver(*selected, _preferences, false);
        const NodeRecord resolved = co_await std::move(resolving);
        guard.check();
        auto preparing = _prepareTunnel();
        const bool permitted = co_await std::move(preparing);
        guard.check();
        if (permitted) {
            _showConnecting(resolved);
            _connectAttemptsRunning = true;
            auto connecting = _connectWithOneRetry(*selected, resolved);
            co_await std::move(connecting);
            guard.check();
            _connectAttemptsRunning = false;
            auto refreshing = _refreshHostState();
            co_await std::move(refreshing);
            guard.check();
            _updateStatusPoll();
            _rememberConnection();
            _persist();
            if (_snapshot.stage == ConnectionStage::connected) {
                // Whatever was said while the attempts ran is over: the connection is up.
                _errorMessage.reset();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.alive()) {
        _connectAttemptsRunning = false;
    }
    // A failed connect leaves nothing half up: idle look, no status poll.
    std::function<void(std::exception_ptr)> record = [this](std::exception_ptr error) {
        _fail(failureText(error));
        _lastConnectRefusedByService = isServiceRefusal(error);
        _snapshot = idleConnectionSnapshot();
        _cancelStatusPoll();
    };
    std::function<void()> settle = [this] { _isBusy = false; };
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(failure, record, settle);
    co_await std::move(ending);
}

QCoro::Task<bool> ConnectionController::_prepareTunnel() {
    const async::OwnerGuard guard(this);
    const auto engine = _engine;
    auto preparing = engine->prepare();
    const NativeTunnelPreparation preparation = co_await std::move(preparing);
    guard.check();
    _nativePreparation = preparation;
    if (!preparation.permissionRequired) {
        co_return true;
    }
    auto asking = engine->requestPermission();
    const NativeTunnelPreparation asked = co_await std::move(asking);
    guard.check();
    _nativePreparation = asked;
    auto refreshing = _refreshHostState();
    co_await std::move(refreshing);
    guard.check();
    _updateStatusPoll();
    if (_nativePreparation && _nativePreparation->permissionRequired) {
        _fail(kAllowPermission);
        co_return false;
    }
    _errorMessage.reset();
    co_return true;
}

void ConnectionController::_showConnecting(const NodeRecord& resolved) {
    ConnectionSnapshot connecting;
    connecting.stage = ConnectionStage::connecting;
    connecting.node = resolved;
    connecting.protocol = _preferences.protocol;
    connecting.message = QStringLiteral("正在建立连接...");
    _snapshot = connecting;
    _notify();
}

QCoro::Task<void> ConnectionController::_connectWithOneRetry(NodeRecord selected,
                                                             NodeRecord resolved) {
    const async::OwnerGuard guard(this);
    const auto engine = _engine;
    const NodeResolver resolver = _nodeResolver;
    bool firstAttemptFailed = false;
    try {
        ConnectionRequest request{resolved, _preferences};
        auto connecting = engine->connect(std::move(request));
        const ConnectionSnapshot result = co_await std::move(connecting);
        guard.check();
        _snapshot = result;
    } catch (...) {
        firstAttemptFailed = true;
    }
    guard.check();
    if (!firstAttemptFailed) {
        co_return;
    }
    // One more attempt on whatever node the service reassigns; its failure is final.
    auto reassigning = resolver(selected, _preferences, true);
    const NodeRecord reassigned = co_await std::move(reassigning);
    guard.check();
    ConnectionRequest request{reassigned, _preferences};
    auto connecting = engine->connect(std::move(request));
    const ConnectionSnapshot result = co_await std::move(connecting);
    guard.check();
    _snapshot = result;
}

void ConnectionController::_rememberConnection() {
    if (_snapshot.stage != ConnectionStage::connected) {
        return;
    }
    QList<ConnectionSnapshot> recent{_snapshot};
    for (const auto& earlier : std::as_const(_recentConnections)) {
        if (recent.size() >= kRecentLimit) {
            break;
        }
        if (earlier.connectedAt) {
            recent.append(earlier);
        }
    }
    _recentConnections = recent;
}

QCoro::Task<void> ConnectionController::disconnect() {
    const async::OwnerGuard guard(this);
    _isBusy = true;
    _errorMessage.reset();
    ConnectionSnapshot disconnecting;
    disconnecting.stage = ConnectionStage::disconnecting;
    disconnecting.node = _snapshot.node;
    disconnecting.protocol = _snapshot.protocol;
    disconnecting.connectedAt = _snapshot.connectedAt;
    disconnecting.latencyMs = _snapshot.latencyMs;
    disconnecting.throughputMbps = _snapshot.throughputMbps;
    disconnecting.message = QStringLiteral("正在断开连接...");
    _snapshot = disconnecting;
    _notify();

    const auto engine = _engine;
    std::exception_ptr failure;
    try {
        auto leaving = engine->disconnect(_snapshot.node);
        const ConnectionSnapshot result = co_await std::move(leaving);
        guard.check();
        _snapshot = result;
        auto refreshing = _refreshHostState();
        co_await std::move(refreshing);
        guard.check();
        _updateStatusPoll();
        _persist();
    } catch (...) {
        failure = std::current_exception();
    }
    std::function<void()> settle = [this] { _isBusy = false; };
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishOperation(failure, {}, settle);
    co_await std::move(ending);
}

QCoro::Task<void> ConnectionController::toggle() {
    if (_isBusy) {
        co_return;
    }
    if (_snapshot.stage == ConnectionStage::connected) {
        co_await disconnect();
    } else {
        co_await connect();
    }
}

}  // namespace quorvane::core
