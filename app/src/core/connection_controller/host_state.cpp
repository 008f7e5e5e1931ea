// ConnectionController's side of the host: reading its status into the snapshot and the
// preparation, the status poll, the refresh operations, and the texts that show the host's
// state.

#include <QTimer>

#include "core/async/operation.h"
#include "core/connection_controller.h"

namespace quorvane::core {

namespace {

bool isUp(ConnectionStage stage) {
    return stage == ConnectionStage::connected || stage == ConnectionStage::connecting;
}

// Host texts in English that the user sees in Chinese. Exact matches only.
QString translateHostText(const QString& text) {
    static const std::pair<const char*, const char*> kTranslations[] = {
        {"Native tunnel bridge is idle.", "当前未连接。"},
        {"Windows tunnel bridge is ready.", "Windows 连接桥接已准备好。"},
        {"Windows sing-box proxy core is ready.", "Windows 真实代理内核已准备好。"},
        {"Windows sing-box proxy core is missing.",
         "Windows 真实代理内核缺失，请重新安装最新版本。"},
        {"Windows native tunnel is unavailable.", "Windows 原生连接暂未接入。"},
        {"Native tunnel bridge is not wired yet on Windows.", "Windows 原生连接暂未接入。"},
    };
    for (const auto& [host, shown] : kTranslations) {
        if (text == QLatin1String(host)) {
            return QString::fromUtf8(shown);
        }
    }
    return text;
}

}  // namespace

// --- the host's state -------------------------------------------------------------------------

QCoro::Task<void> ConnectionController::_refreshHostState() {
    const async::OwnerGuard guard(this);
    const auto engine = _engine;
    auto reading = engine->status();
    const ConnectionSnapshot status = co_await std::move(reading);
    guard.check();
    const DateTime now = DateTime::now();
    const bool firstRead = !_nativeStatus.has_value();
    _nativeStatus = status;
    _lastNativeSyncAt = now;

    const ConnectionSnapshot current = _snapshot;
    // While a connect is between its attempts the host is idle on purpose (the first attempt
    // failed, the retry is on its way): a status read queued behind it must not end the
    // connection the retry is about to bring up.
    const bool attemptRunning = _connectAttemptsRunning;
    // The controller of a new signed-in period starts idle, but the host may still carry a
    // connection (one that could not be ended at a sign-out): what the screens show is the
    // host's connection, so that no press starts a second one over it unseen.
    const bool adoptsLiveHost = firstRead && !_isBusy &&
                                current.stage == ConnectionStage::disconnected &&
                                status.stage == ConnectionStage::connected;
    if (isUp(current.stage) && status.stage == ConnectionStage::disconnected && !attemptRunning) {
        ConnectionSnapshot down;
        down.stage = ConnectionStage::disconnected;
        down.node = current.node;
        down.protocol = current.protocol;
        down.nodeId = current.nodeId;
        down.nodeName = current.nodeName;
        down.regionCode = current.regionCode;
        down.updatedAt = status.updatedAt.value_or(now);
        down.message = status.message.value_or(QStringLiteral("连接已断开。"));
        _snapshot = down;
        // Nobody asked for this: the core ended under the connection and the host took the
        // proxy down with it. Without a word the user would only see the button change back.
        // Only a connection that was up and left alone can have been lost; the end of a connect
        // or a disconnect reports its own outcome.
        if (current.stage == ConnectionStage::connected && !_isBusy) {
            _fail(connectionLostText());
        }
    } else if ((isUp(current.stage) || adoptsLiveHost) &&
               status.stage == ConnectionStage::connected) {
        ConnectionSnapshot up;
        up.stage = ConnectionStage::connected;
        up.node = current.node ? current.node : selectedNode();
        up.protocol = status.protocol;
        up.sessionId = status.sessionId ? status.sessionId : current.sessionId;
        up.nodeId = status.nodeId ? status.nodeId : current.nodeId;
        up.nodeName = status.nodeName ? status.nodeName : current.nodeName;
        up.regionCode = status.regionCode ? status.regionCode : current.regionCode;
        up.connectedAt = status.connectedAt ? status.connectedAt
                                            : (current.connectedAt ? current.connectedAt : now);
        up.updatedAt = status.updatedAt.value_or(now);
        up.latencyMs = status.latencyMs ? status.latencyMs : current.latencyMs;
        up.throughputMbps = status.throughputMbps ? status.throughputMbps : current.throughputMbps;
        up.message = status.message.value_or(QStringLiteral("连接已建立。"));
        _snapshot = up;
    }

    if (_nativePreparation) {
        const NativeTunnelPreparation old = *_nativePreparation;
        const bool connectedNow = status.stage == ConnectionStage::connected;
        NativeTunnelPreparation rebuilt;
        rebuilt.ready = old.ready || connectedNow;
        rebuilt.permissionRequired = old.permissionRequired && !connectedNow;
        rebuilt.platform = old.platform;
        rebuilt.message = rebuilt.ready ? status.message.value_or(old.message) : old.message;
        _nativePreparation = rebuilt;
    }
}

void ConnectionController::_updateStatusPoll() {
    const ConnectionStage stage = _nativeStatus ? _nativeStatus->stage : _snapshot.stage;
    if (!isUp(stage)) {
        _cancelStatusPoll();
        return;
    }
    if (_nativeMonitor != nullptr || _disposed) {
        return;
    }
    _nativeMonitor = new QTimer(this);
    _nativeMonitor->setInterval(_timings.statusPollInterval);
    // Ticks do not wait for each other: a slow host gets overlapping polls, not a slower poll.
    QObject::connect(_nativeMonitor, &QTimer::timeout, this, [this] { _pollTick(); });
    _nativeMonitor->start();
}

void ConnectionController::_cancelStatusPoll() {
    if (_nativeMonitor == nullptr) {
        return;
    }
    _nativeMonitor->stop();
    // Possibly inside its own timeout signal, so not deleted on the spot.
    _nativeMonitor->deleteLater();
    _nativeMonitor = nullptr;
}

QCoro::Task<void> ConnectionController::_pollTick() {
    const async::OwnerGuard guard(this);
    bool failed = false;
    try {
        auto refreshing = _refreshHostState();
        co_await std::move(refreshing);
    } catch (...) {
        failed = true;
    }
    if (!guard.alive()) {
        co_return;
    }
    // A failed poll ends the polling silently; the next refresh starts it again.
    if (failed) {
        _cancelStatusPoll();
        co_return;
    }
    _updateStatusPoll();
    _notify();
}

QCoro::Task<void> ConnectionController::hostReportedConnectionLost() {
    // The host has already taken the proxy down; reading its status now carries that into the
    // snapshot (and tells the user) without waiting for the next poll tick.
    auto reading = _pollTick();
    co_await std::move(reading);
}

QCoro::Task<void> ConnectionController::refreshNativeStatus() {
    const async::OwnerGuard guard(this);
    _errorMessage.reset();
    std::exception_ptr failure;
    try {
        auto refreshing = _refreshHostState();
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishHostQuery(failure);
    co_await std::move(ending);
}

QCoro::Task<void> ConnectionController::_finishHostQuery(std::exception_ptr failure) {
    // After a good answer the status poll follows the host's new state.
    std::function<void()> settle = [this, succeeded = !failure] {
        if (succeeded) {
            _updateStatusPoll();
        }
    };
    auto ending = _finishOperation(failure, {}, settle);
    co_await std::move(ending);
}

QCoro::Task<void> ConnectionController::refreshNativePreparation() {
    const async::OwnerGuard guard(this);
    _errorMessage.reset();
    const auto engine = _engine;
    std::exception_ptr failure;
    try {
        auto preparing = engine->prepare();
        const NativeTunnelPreparation preparation = co_await std::move(preparing);
        guard.check();
        _nativePreparation = preparation;
    } catch (...) {
        failure = std::current_exception();
    }
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishHostQuery(failure);
    co_await std::move(ending);
}

QCoro::Task<void> ConnectionController::requestNativePermission() {
    const async::OwnerGuard guard(this);
    _errorMessage.reset();
    const auto engine = _engine;
    std::exception_ptr failure;
    try {
        auto asking = engine->requestPermission();
        const NativeTunnelPreparation preparation = co_await std::move(asking);
        guard.check();
        _nativePreparation = preparation;
        auto refreshing = _refreshHostState();
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The owner may be gone by now; then nothing of it may be touched.
    if (!guard.alive()) {
        co_return;
    }
    auto ending = _finishHostQuery(failure);
    co_await std::move(ending);
}

// --- texts ------------------------------------------------------------------------------------

QString ConnectionController::bridgeSummary() const {
    if (_errorMessage && !_errorMessage->isEmpty()) {
        return translateHostText(*_errorMessage);
    }
    if (_nativePreparation && _nativePreparation->permissionRequired) {
        const QString& message = _nativePreparation->message;
        return translateHostText(message.isEmpty() ? QStringLiteral("首次连接前需要完成系统授权。")
                                                   : message);
    }
    if (_nativePreparation && !_nativePreparation->ready) {
        return translateHostText(_nativePreparation->message);
    }
    if (_nativeStatus && _nativeStatus->message) {
        return translateHostText(*_nativeStatus->message);
    }
    if (_nativePreparation) {
        return translateHostText(_nativePreparation->message);
    }
    return translateHostText(QStringLiteral("连接状态正在同步。"));
}

QString ConnectionController::bridgeStageLabel() const {
    if (!_nativeStatus) {
        return _nativePreparation ? _nativePreparation->platform : QStringLiteral("未知");
    }
    return connectionStageLabel(_nativeStatus->stage);
}

}  // namespace quorvane::core
