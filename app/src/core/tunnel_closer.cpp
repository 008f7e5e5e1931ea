/*
 * Ends the host's live connection through a TunnelAdapter and tries again after a failure.
 * closeConnection() drops a waiting retry and runs one attempt, which reads the status,
 * disconnects if needed and reads the status once more. A failed attempt starts a single-shot
 * timer that calls closeConnection() again, while stop() prevents further retries until the next
 * closeConnection().
 */
#include "core/tunnel_closer.h"

#include <QPointer>
#include <QTimer>

#include "core/connection_engine/tunnel_adapter.h"
#include "engine/messenger/method_channel.h"

namespace quorvane::core {

namespace {

// Connecting and disconnecting count as live too, so a disconnect that leaves the host in a
// half-way stage is taken as failed and tried again.
bool isLive(ConnectionStage stage) {
    return stage == ConnectionStage::connected || stage == ConnectionStage::connecting ||
           stage == ConnectionStage::disconnecting;
}

}  // namespace

TunnelCloser::TunnelCloser(messenger::BinaryMessenger* messenger, Timings timings, QObject* parent)
    : TunnelCloser(messenger != nullptr ? std::make_shared<MethodChannelTunnelAdapter>(messenger)
                                        : std::shared_ptr<TunnelAdapter>(),
                   timings, parent) {}

TunnelCloser::TunnelCloser(std::shared_ptr<TunnelAdapter> adapter, Timings timings, QObject* parent)
    : QObject(parent), _adapter(std::move(adapter)), _timings(timings) {}

TunnelCloser::~TunnelCloser() = default;

QString TunnelCloser::failureText() {
    return QStringLiteral(
        "连接未能断开，系统代理可能仍在使用。正在自动重试，也可从托盘菜单选择“断开连接”。");
}

QCoro::Task<void> TunnelCloser::closeConnection() {
    // Cleared before the early return, so a call made during a running attempt lets that attempt
    // schedule a retry again, even after stop().
    _stopped = false;
    if (!_adapter || _closing) {
        co_return;
    }
    _cancelRetry();
    auto attempt = _attempt();
    co_await std::move(attempt);
}

void TunnelCloser::stop() {
    _stopped = true;
    _cancelRetry();
}

QCoro::Task<void> TunnelCloser::_attempt() {
    // The closer may be destroyed while the host answers: the local adapter copy stays valid, and
    // members are touched again only once self is checked.
    QPointer<TunnelCloser> self(this);
    const auto adapter = _adapter;
    _closing = true;
    emit changed();

    bool ended = false;
    bool failed = false;
    try {
        auto reading = adapter->status();
        const ConnectionSnapshot before = co_await std::move(reading);
        if (isLive(before.stage)) {
            auto leaving = adapter->disconnect(std::nullopt);
            co_await std::move(leaving);
            // The host's word that it is down, not the disconnect's reply alone.
            auto checking = adapter->status();
            const ConnectionSnapshot after = co_await std::move(checking);
            failed = isLive(after.stage);
            ended = !failed;
        }
    } catch (const messenger::MissingPluginException&) {
        // Nobody serves the tunnel channel: a client without its host has no tunnel to end.
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    _closing = false;
    // A status read that threw counts as connected too, since the host's real state is unknown
    // then.
    _hostConnected = failed;
    if (failed) {
        ++_failureCount;
        _errorMessage = failureText();
        _scheduleRetry();
    } else {
        _errorMessage.reset();
        // An idle host is a success but nothing was ended, so the count stays as it was.
        if (ended) {
            ++_closedCount;
        }
    }
    emit changed();
}

void TunnelCloser::_scheduleRetry() {
    if (_stopped || _retryTimer != nullptr) {
        return;
    }
    _retryTimer = new QTimer(this);
    _retryTimer->setSingleShot(true);
    _retryTimer->setInterval(_timings.retryDelay);
    connect(_retryTimer, &QTimer::timeout, this, [this] {
        _cancelRetry();
        (void)closeConnection();
    });
    _retryTimer->start();
}

void TunnelCloser::_cancelRetry() {
    if (_retryTimer == nullptr) {
        return;
    }
    _retryTimer->stop();
    // Possibly inside its own timeout signal, so not deleted on the spot.
    _retryTimer->deleteLater();
    // isRetrying() reads this pointer, so it has to be null once no retry waits.
    _retryTimer = nullptr;
}

}  // namespace quorvane::core
