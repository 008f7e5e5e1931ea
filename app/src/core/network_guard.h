#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/connection_engine.h"
#include "core/connection_models.h"

namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::core {

class ConnectionController;

// The protection against traffic going around the tunnel after a connection ends without the
// user asking: the host keeps the system proxy on the dead local port, so programs that use it
// fail instead of going direct. This hands the user's choice to the host and knows whether the
// network is blocked now. It outlives the signed-in periods: a block is shown (and can be
// lifted) whoever is signed in.
class NetworkGuard : public QObject {
    Q_OBJECT
public:
    // Without a messenger there is no host, and nothing is ever blocked.
    explicit NetworkGuard(messenger::BinaryMessenger* messenger, QObject* parent = nullptr);
    // With a given adapter (tests).
    explicit NetworkGuard(std::shared_ptr<TunnelAdapter> adapter, QObject* parent = nullptr);
    ~NetworkGuard() override;

    // The host answered: it can block.
    bool isAvailable() const { return _state.has_value(); }
    // The host keeps the network blocked now.
    bool isBlocked() const { return _state && _state->blocked; }
    // The host would block at an unexpected end.
    bool blockOnDrop() const { return _state && _state->blockOnDrop; }
    // The block was already there when this run first asked: a run before ended while blocking
    // (or crashed while protected), and the user is to choose how to go on.
    bool blockedSinceStart() const { return isBlocked() && _blockedAtFirstRead; }
    // How many times a block began (or was found at start): each is told once.
    quint64 blockCount() const { return _blockCount; }
    // A request to the host is under way.
    bool isBusy() const { return _busy > 0; }

    // Asks the host what it does now. Never throws; a host that cannot say leaves the last
    // known state.
    QCoro::Task<void> refresh();
    // The user's choice, handed to the host now and again whenever the host is found to hold
    // another (its answer is the new state). Never throws.
    QCoro::Task<void> setBlockOnDrop(bool enabled);
    // Gives the network back without a signed-in screen to do it (a connection would be ended
    // through its controller instead): the host's "disconnect". Never throws; false when the
    // host could not be reached or still blocks.
    QCoro::Task<bool> restore();
    // Reads the host again whenever this controller's connection changes stage; none stops
    // watching.
    void watch(ConnectionController* connection);

signals:
    void changed();

private:
    void _apply(NetworkBlockState state);
    void _connectionChanged();

    std::shared_ptr<TunnelAdapter> _adapter;
    std::optional<NetworkBlockState> _state;
    std::optional<bool> _wanted;
    bool _read = false;
    bool _blockedAtFirstRead = false;
    quint64 _blockCount = 0;
    int _busy = 0;
    QPointer<ConnectionController> _connection;
    std::optional<ConnectionStage> _stageSeen;
};

}  // namespace quorvane::core
