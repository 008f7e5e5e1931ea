#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace quorvane::core {
class ConnectionController;
class DesktopController;
}  // namespace quorvane::core

namespace quorvane::ui::reconnect {

// Brings back a connection that ended without the user asking (the core died, the host found it
// gone): the same region with the same mode, after the pauses of reconnectDelay, each try told.
// It stops at the user's own connect or disconnect, another region, the switch turned off, a
// node the service refuses, or after the last try; it goes with the signed-in period that owns
// it (sign-out, a forced upgrade, quitting).
class Reconnector : public QObject {
    Q_OBJECT
public:
    using Delay = std::function<std::optional<std::chrono::milliseconds>(int attempt)>;

    Reconnector(core::ConnectionController& connection, core::DesktopController& desktop,
                Delay delay = {}, QObject* parent = nullptr);
    ~Reconnector() override;

    // Waiting for a try or running one.
    bool isActive() const { return _attempt > 0; }
    int attempt() const { return _attempt; }
    // What the window and the tray say: the try under way, or why it stopped (until the next
    // connection).
    const std::optional<QString>& statusText() const { return _status; }

signals:
    void changed();

private:
    void _connectionChanged();
    void _scheduleNext();
    QCoro::Task<void> _try();
    void _stop(std::optional<QString> status);
    bool _mayGoOn() const;

    QPointer<core::ConnectionController> _connection;
    core::DesktopController& _desktop;
    Delay _delay;
    quint64 _failuresSeen = 0;
    int _attempt = 0;
    bool _trying = false;
    std::optional<QString> _regionId;
    std::optional<QString> _status;
    QTimer* _timer = nullptr;
};

}  // namespace quorvane::ui::reconnect
