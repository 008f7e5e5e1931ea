/*
 * Keeps the last block state the host reported and the user's wish for blocking in step with each
 * other. Reads and writes go through the tunnel adapter as coroutines, and each successful status
 * or setting answer passes through one function that updates the state and counts new blocks. A
 * watched connection triggers a fresh read when its stage changes. Failures of the adapter are
 * swallowed, so the last known state stands until a later read succeeds.
 */
#include "core/network_guard.h"

#include "core/connection_controller.h"
#include "core/connection_engine/tunnel_adapter.h"

namespace quorvane::core {

NetworkGuard::NetworkGuard(messenger::BinaryMessenger* messenger, QObject* parent)
    : NetworkGuard(messenger != nullptr ? std::make_shared<MethodChannelTunnelAdapter>(messenger)
                                        : std::shared_ptr<TunnelAdapter>(),
                   parent) {}

NetworkGuard::NetworkGuard(std::shared_ptr<TunnelAdapter> adapter, QObject* parent)
    : QObject(parent), _adapter(std::move(adapter)) {}

NetworkGuard::~NetworkGuard() = default;

QCoro::Task<void> NetworkGuard::refresh() {
    if (!_adapter) {
        co_return;
    }
    // The guard may be destroyed while the host is answering. This pointer then reads null and the
    // members are left alone, while the local copy of the adapter keeps that object alive for the
    // call.
    QPointer<NetworkGuard> self(this);
    const auto adapter = _adapter;
    ++_busy;
    std::optional<NetworkBlockState> read;
    try {
        auto reading = adapter->blockStatus();
        read = co_await std::move(reading);
    } catch (...) {
        // A host without the protection, or one that did not answer: nothing new to show.
    }
    if (!self) {
        co_return;
    }
    --_busy;
    if (read) {
        _apply(*read);
        // The host holds another choice than the user's, so the choice is sent again. That call
        // emits changed itself and does not compare its answer, so a host that keeps refusing
        // causes no loop.
        if (_wanted && read->blockOnDrop != *_wanted) {
            auto setting = setBlockOnDrop(*_wanted);
            co_await std::move(setting);
            co_return;
        }
    }
    emit changed();
}

QCoro::Task<void> NetworkGuard::setBlockOnDrop(bool enabled) {
    // Stored before anything can fail, because refresh compares against it and resends after an
    // unsuccessful call.
    _wanted = enabled;
    if (!_adapter) {
        co_return;
    }
    QPointer<NetworkGuard> self(this);
    const auto adapter = _adapter;
    ++_busy;
    std::optional<NetworkBlockState> answer;
    try {
        auto setting = adapter->setBlockOnDrop(enabled);
        answer = co_await std::move(setting);
    } catch (...) {
        // Sent again when the host is next found holding another choice.
    }
    if (!self) {
        co_return;
    }
    --_busy;
    if (answer) {
        _apply(*answer);
    }
    emit changed();
}

QCoro::Task<bool> NetworkGuard::restore() {
    if (!_adapter) {
        co_return false;
    }
    QPointer<NetworkGuard> self(this);
    const auto adapter = _adapter;
    ++_busy;
    emit changed();
    bool reached = false;
    try {
        auto leaving = adapter->disconnect(std::nullopt);
        co_await std::move(leaving);
        reached = true;
    } catch (...) {
    }
    if (!self) {
        co_return false;
    }
    --_busy;
    auto reading = refresh();
    co_await std::move(reading);
    // A failed read keeps the last known state, so a network last seen blocked still gives false
    // here even after a successful disconnect.
    co_return reached&& self && !self->isBlocked();
}

void NetworkGuard::watch(ConnectionController* connection) {
    if (_connection == connection) {
        return;
    }
    if (_connection) {
        disconnect(_connection, nullptr, this, nullptr);
    }
    _connection = connection;
    _stageSeen.reset();
    if (connection != nullptr) {
        // Seeded with the present stage, so only a later change of stage causes a read.
        _stageSeen = connection->snapshot().stage;
        connect(connection, &ConnectionController::changed, this,
                &NetworkGuard::_connectionChanged);
    }
}

void NetworkGuard::_connectionChanged() {
    if (!_connection) {
        return;
    }
    const ConnectionStage stage = _connection->snapshot().stage;
    if (_stageSeen == stage) {
        return;
    }
    _stageSeen = stage;
    // A connection that came up ends a block, one that went away may have begun one.
    (void)refresh();
}

// Must take the old blocked state before replacing it, since only the step from free to blocked
// counts. A first read of blocked gives count 1 and marks the block as found at start; a free read
// clears that mark for good, and a later block gives count 2 without it.
void NetworkGuard::_apply(NetworkBlockState state) {
    const bool wasBlocked = isBlocked();
    if (!_read) {
        _read = true;
        _blockedAtFirstRead = state.blocked;
    } else if (!state.blocked) {
        _blockedAtFirstRead = false;
    }
    _state = state;
    if (state.blocked && !wasBlocked) {
        ++_blockCount;
    }
}

}  // namespace quorvane::core
