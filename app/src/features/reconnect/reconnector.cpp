/*
 * Waits for a new lost-connection failure, then makes timed connect tries until one succeeds or a
 * rule ends the run. _connectionChanged starts a run, _scheduleNext counts the try and arms the
 * timer, and _try awaits the connect, then schedules again or calls _stop. _attempt above zero
 * marks a run; _trying marks the span in which connection signals are left to _try.
 */
#include "features/reconnect/reconnector.h"

#include <QTimer>

#include "core/connection_controller.h"
#include "core/desktop_controller.h"
#include "features/reconnect/reconnect_rules.h"

namespace quorvane::ui::reconnect {

// Taking the current failure count as already seen keeps a failure from before construction from
// starting a run.
Reconnector::Reconnector(core::ConnectionController& connection, core::DesktopController& desktop,
                         Delay delay, QObject* parent)
    : QObject(parent),
      _connection(&connection),
      _desktop(desktop),
      _delay(delay ? std::move(delay) : Delay(reconnectDelay)),
      _failuresSeen(connection.failureCount()) {
    connect(&connection, &core::ConnectionController::changed, this,
            &Reconnector::_connectionChanged);
    connect(&desktop, &core::DesktopController::changed, this, [this] {
        if (isActive() && !_trying && !_mayGoOn()) {
            _stop(std::nullopt);
        }
    });
}

Reconnector::~Reconnector() = default;

bool Reconnector::_mayGoOn() const {
    if (!_connection) {
        return false;
    }
    ReconnectWatch watch;
    watch.enabled = _desktop.preferences().autoReconnect;
    watch.regionUnchanged = _connection->selectedNodeId() == _regionId;
    watch.userBusy = _connection->isBusy() && !_trying;
    return reconnectMayGoOn(watch);
}

void Reconnector::_connectionChanged() {
    if (!_connection || _trying) {
        // A try's own notifications: its end is judged where it is awaited.
        return;
    }
    const core::ConnectionController& connection = *_connection;
    const bool newFailure = connection.failureCount() != _failuresSeen;
    // Updated even when no run starts, so one failure counts as new only once.
    _failuresSeen = connection.failureCount();
    if (isActive()) {
        if (!_mayGoOn()) {
            _stop(std::nullopt);
        }
        return;
    }
    if (newFailure &&
        connection.errorMessage() == core::ConnectionController::connectionLostText() &&
        _desktop.isLoaded() && _desktop.preferences().autoReconnect &&
        connection.selectedNodeId().has_value()) {
        _regionId = connection.selectedNodeId();
        _scheduleNext();
        return;
    }
    // What the last run said holds until the user acts again.
    if (_status.has_value() &&
        (connection.isBusy() || connection.snapshot().stage == core::ConnectionStage::connected)) {
        _status.reset();
        emit changed();
    }
}

void Reconnector::_scheduleNext() {
    ++_attempt;
    // With the default delays the sixth call gets nullopt, so a run makes at most five tries.
    const auto delay = _delay(_attempt);
    if (!delay) {
        _stop(reconnectGaveUpText());
        return;
    }
    _status = reconnectingText(_attempt);
    if (_timer == nullptr) {
        _timer = new QTimer(this);
        _timer->setSingleShot(true);
        connect(_timer, &QTimer::timeout, this, [this] { (void)_try(); });
    }
    _timer->start(*delay);
    emit changed();
}

QCoro::Task<void> Reconnector::_try() {
    if (!_connection || !_mayGoOn()) {
        _stop(std::nullopt);
        co_return;
    }
    // Either object may be destroyed during the await, so both are held as local guarded pointers;
    // no member may be touched afterwards until self is checked.
    QPointer<Reconnector> self(this);
    QPointer<core::ConnectionController> connection = _connection;
    _trying = true;
    auto connecting = connection->connect();
    co_await std::move(connecting);
    if (!self) {
        co_return;
    }
    _trying = false;
    if (!connection) {
        co_return;
    }
    // Takes in failures from this try, which _connectionChanged skipped; otherwise they would look
    // new at the next signal.
    _failuresSeen = connection->failureCount();
    if (connection->snapshot().stage == core::ConnectionStage::connected) {
        _stop(std::nullopt);
    } else if (connection->lastConnectRefusedByService()) {
        _stop(reconnectRefusedText(connection->errorMessage().value_or(QString())));
    } else if (!_mayGoOn()) {
        _stop(std::nullopt);
    } else {
        _scheduleNext();
    }
}

void Reconnector::_stop(std::optional<QString> status) {
    if (_timer != nullptr) {
        _timer->stop();
    }
    // The run is cleared before the signal, so listeners see isActive() false together with the
    // final text.
    _attempt = 0;
    _regionId.reset();
    _status = std::move(status);
    emit changed();
}

}  // namespace quorvane::ui::reconnect
