#pragma once

// One HTTP/1.1 exchange of the API client on a connection of its own, with three separately
// timed steps (open the connection, send and wait for the head, read the body) and a classified
// outcome. Private to the API client and its announcement stream.
//
// It speaks HTTP itself on a QTcpSocket or QSslSocket instead of going through
// QNetworkAccessManager, because the manager silently sends a request again when a connection
// closes before the answer starts; for a sign-in or a device registration that would be a second
// request the user never made.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "core/api_client/http_response_parser.h"

class QTcpSocket;

namespace quorvane::core::detail {

struct StepLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds response;
    // Ignored for streamed bodies, which may stay open as long as the server likes.
    std::chrono::milliseconds body;
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

class HttpExchange : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        // The server answered with a status and a complete body (any status).
        Answered,
        // A step limit ran out.
        TimedOut,
        // The server could not be reached: name resolution, refused, unreachable, or the
        // connection closed or reset before any answer.
        Unreachable,
        // Anything else: TLS failures, a connection closed in the middle of the answer, an
        // answer that is not HTTP.
        Failed,
        // The body is longer than the exchange accepts.
        TooLarge,
    };

    // Nothing the service answers in one piece comes near this; a body that does is not one of
    // its answers, and holding it would only cost memory.
    static constexpr std::uint64_t kMaxBodyBytes = 16 * 1024 * 1024;

    // With `streamed`, the body is handed out piece by piece (bodyAvailable/readAvailable) and
    // has no time limit and no size limit; otherwise it may not exceed kMaxBodyBytes.
    HttpExchange(StepLimits limits, bool streamed);
    // Ends the exchange if it is still running and closes its connection.
    ~HttpExchange() override;

    // Sends `method` to `url` (http or https) with `headers` in the given order, followed by
    // Host, User-Agent, Content-Length (when there is a body or the method is POST) and
    // "Connection: close".
    void start(const QUrl& url, const QByteArray& method, const HeaderList& headers,
               const std::optional<QByteArray>& body);
    // Ends the exchange at once and closes the connection; no signal is emitted afterwards.
    void cancel();
    // Ends the exchange as Failed with `reason` (finished follows from the event loop).
    void abort(const QString& reason);

    // Streamed exchanges, before start. Bulk bodies (downloads) want these:
    // - a sink takes each body piece as it is parsed, straight from a reused buffer, instead of
    //   collecting it for readAvailable; returning false ends the exchange as Failed.
    using BodySink = std::function<bool(std::string_view)>;
    void setBodySink(BodySink sink) { _bodySink = std::move(sink); }
    // - the longest silence allowed before the first body piece and between two of them.
    void setBodyIdleLimit(std::chrono::milliseconds limit) { _bodyIdleLimit = limit; }
    // - a bound on what the socket buffers ahead of the reader, so a fast peer cannot pile up
    //   memory while the reader is slower.
    void setReadBufferSize(qint64 bytes) { _readBufferSize = bytes; }

    bool isFinished() const { return _outcome != Outcome::Pending; }
    bool hasHead() const { return _status.has_value(); }
    Outcome outcome() const { return _outcome; }
    std::optional<int> status() const { return _status; }
    // The first header of that name in the answer (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The whole body once Answered (non-streamed exchanges).
    QByteArray takeBody() { return std::exchange(_body, {}); }
    // Streamed exchanges: body bytes received since the last call.
    QByteArray readAvailable() { return std::exchange(_body, {}); }
    QString errorString() const { return _errorString; }
    // The socket's error (QAbstractSocket::SocketError), or -1 for an answer that is not HTTP.
    int errorCode() const { return _errorCode; }

signals:
    // Streamed exchanges only: the status and headers are in (emitted directly).
    void headReceived();
    // Streamed exchanges only, after headReceived: new body bytes (emitted directly).
    void bodyAvailable();
    // Emitted once, from the event loop (never from inside a socket callback), so receivers may
    // destroy the exchange.
    void finished();

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    // Hands the parser's progress on; false when it ended the exchange.
    bool deliverParsed(QByteArray body);
    void readIntoSink();
    void fail(Outcome outcome, const QString& reason, int code);
    void finish(Outcome outcome);
    void closeNetwork();

    StepLimits _limits;
    bool _streamed;
    QByteArray _method;
    QByteArray _request;
    QPointer<QTcpSocket> _socket;
    QTimer _connectTimer;
    QTimer _responseTimer;
    QTimer _bodyTimer;

    std::unique_ptr<HttpResponseParser> _parser;
    bool _connected = false;
    bool _headDelivered = false;
    std::optional<int> _status;
    HeaderList _headers;
    QByteArray _body;

    Outcome _outcome = Outcome::Pending;
    QString _errorString;
    int _errorCode = 0;
    bool _cancelled = false;

    BodySink _bodySink;
    std::optional<std::chrono::milliseconds> _bodyIdleLimit;
    qint64 _readBufferSize = 0;
    // Reused for every read and every parsed piece of a sunk body.
    QByteArray _readChunk;
    std::string _piece;
};

}  // namespace quorvane::core::detail
