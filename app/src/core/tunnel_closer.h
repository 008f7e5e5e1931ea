#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace quorvane::messenger {
class BinaryMessenger;
}

namespace quorvane::core {

class TunnelAdapter;

struct TunnelCloserTimings {
    // After a failed attempt, the next one comes this much later, until one succeeds.
    std::chrono::milliseconds retryDelay{5000};
};

// Ends the host's connection when nobody is signed in to show it: after a sign-out and whenever a
// session ends (the service no longer accepts it, a forced upgrade takes over). The signed-in
// screens own the connection while they exist; this is what makes sure that a client without
// them never keeps routing the user's traffic through a tunnel no screen shows. A failed attempt
// is told and tried again until it succeeds or stop() hands the connection back to a new
// signed-in period.
class TunnelCloser : public QObject {
    Q_OBJECT
public:
    using Timings = TunnelCloserTimings;

    // Without a messenger there is no host and nothing to close.
    explicit TunnelCloser(messenger::BinaryMessenger* messenger, Timings timings = {},
                          QObject* parent = nullptr);
    // With a given adapter (tests).
    TunnelCloser(std::shared_ptr<TunnelAdapter> adapter, Timings timings = {},
                 QObject* parent = nullptr);
    ~TunnelCloser() override;

    // Reads the host's state and ends a live connection. Never throws; a failure is recorded
    // and a retry scheduled. A call while one runs joins it.
    QCoro::Task<void> closeConnection();
    // A signed-in period begins and shows the connection itself: no more retries.
    void stop();

    // What the host reported last: a connection is up (or could not be ended).
    bool isHostConnected() const { return _hostConnected; }
    bool isClosing() const { return _closing; }
    // An attempt failed and another is scheduled.
    bool isRetrying() const { return _retryTimer != nullptr; }
    // How many live connections were ended, and how many attempts failed: each is told once.
    quint64 closedCount() const { return _closedCount; }
    quint64 failureCount() const { return _failureCount; }
    // The text of the last failure (what the user reads), none after a success.
    const std::optional<QString>& errorMessage() const { return _errorMessage; }

    // What a failed attempt is told as.
    static QString failureText();

signals:
    void changed();

private:
    QCoro::Task<void> _attempt();
    void _scheduleRetry();
    void _cancelRetry();

    std::shared_ptr<TunnelAdapter> _adapter;
    Timings _timings;
    bool _hostConnected = false;
    bool _closing = false;
    bool _stopped = false;
    quint64 _closedCount = 0;
    quint64 _failureCount = 0;
    std::optional<QString> _errorMessage;
    QTimer* _retryTimer = nullptr;
};

}  // namespace quorvane::core
