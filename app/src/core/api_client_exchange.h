#pragma once

// One HTTP exchange of the API client: its own QNetworkAccessManager, three separately timed
// steps (connect and send, wait for the head, read the body) and a classified outcome. Private to
// the API client and its announcement stream.

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvane::core::detail {

struct StepLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds response;
    // Ignored for streamed bodies, which may stay open as long as the server likes.
    std::chrono::milliseconds body;
};

class HttpExchange : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        // The server answered with a status and a complete body (any status).
        Answered,
        // A step limit ran out.
        TimedOut,
        // The server could not be reached: name resolution, refused, reset or unreachable
        // before any answer.
        Unreachable,
        // Anything else: TLS failures, a connection closed in the middle of the answer, a
        // protocol violation.
        Failed,
    };

    // With `streamed`, the body is handed out piece by piece (bodyAvailable/readAvailable) and
    // has no time limit.
    HttpExchange(StepLimits limits, bool streamed);
    // Aborts the exchange if it is still running and closes its connection.
    ~HttpExchange() override;

    void start(QNetworkRequest request, const QByteArray& method,
               const std::optional<QByteArray>& body);
    // Ends the exchange at once; no signal is emitted afterwards.
    void cancel();

    bool isFinished() const { return _outcome != Outcome::Pending; }
    bool hasHead() const { return _status.has_value(); }
    Outcome outcome() const { return _outcome; }
    std::optional<int> status() const { return _status; }
    // The body read so far (whole body once Answered, for non-streamed exchanges).
    QByteArray takeBody() { return std::exchange(_body, {}); }
    // Streamed exchanges: bytes received since the last call.
    QByteArray readAvailable();
    QString errorString() const { return _errorString; }
    int errorCode() const { return _errorCode; }

signals:
    // The status and headers are in. Streamed exchanges only; emitted from the event loop.
    void headReceived();
    // Streamed exchanges only, after headReceived; emitted directly.
    void bodyAvailable();
    // Emitted once, from the event loop (never from inside a network callback), so receivers
    // may destroy the exchange.
    void finished();

private:
    void onMetaData();
    void onFinished();
    void onTimeout(QTimer* which);
    void finish(Outcome outcome);
    void closeNetwork();

    StepLimits _limits;
    bool _streamed;
    std::unique_ptr<QNetworkAccessManager> _manager;
    QPointer<QNetworkReply> _reply;
    QTimer _connectTimer;
    QTimer _responseTimer;
    QTimer _bodyTimer;
    Outcome _outcome = Outcome::Pending;
    std::optional<int> _status;
    QByteArray _body;
    QString _errorString;
    int _errorCode = 0;
    bool _cancelled = false;
    bool _headDelivered = false;
};

}  // namespace quorvane::core::detail
