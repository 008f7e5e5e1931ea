#pragma once

// ScriptedHttpServer: an HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, whose answers are
// scripted per route and which can misbehave on purpose. It records every request.
//
// Typical use (the server runs on the test's thread; its work happens while the test waits in
// the event loop, e.g. in waitForTask or waitUntil):
//
//     ScriptedHttpServer server;                       // or ScriptedHttpServer(Mode::Tls)
//     server.on("GET", "/api/me", ScriptedResponse::json(200, {{"id", "u1"}}));
//     server.on("POST", "/api/auth/login", ScriptedResponse::status(401).jsonBody(...));
//     ApiClient client(server.url("/api"));
//     ... run the client ...
//     EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer t");
//
// Routes: each (method, path) has a queue of answers. A request takes the first answer of its
// queue; the last one stays and answers every later request. The method "*" matches any method.
// A request without a route gets 404 with {"message":"no route"}. Paths are compared with the
// request target's path exactly as sent (percent-encoding included), without the query.
//
// After answering, the server closes the connection ("Connection: close"), so every request
// arrives on its own connection.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Tests that wait for the server use waitUntil; it comes with the server.
#include "support/qt/wait_until.h"

class QTcpSocket;

namespace quorvane::testing {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    // The request target's path exactly as sent (still percent-encoded), without the query.
    QByteArray path;
    // The raw query after '?', or empty. `hasQuery` tells an empty query from none.
    QByteArray query;
    bool hasQuery = false;
    // Header lines in arrival order, names as sent.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The body with any chunked transfer coding removed.
    QByteArray body;

    // The first header of that name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return header(name).has_value(); }
    QUrlQuery queryItems() const { return QUrlQuery(QString::fromUtf8(query)); }
    QString bodyText() const { return QString::fromUtf8(body); }
    // The body parsed as JSON (keys in the order sent); throws on malformed JSON.
    nlohmann::ordered_json json() const;
};

// How the server answers a request. Build one with a factory, then refine with the chained
// setters; every setter returns a copy, so a base answer can be shared.
class ScriptedResponse {
public:
    enum class Kind {
        Answer,              // status, headers, body (possibly with a misbehaviour below)
        NeverAnswer,         // reads the request and keeps the connection open in silence
        CloseWithoutAnswer,  // closes the connection cleanly after reading the request
        ResetWithoutAnswer,  // resets the connection (TCP RST) after reading the request
        EventStream,         // sends the head, then whatever the test pushes, until ended
        Resource,            // serves a byte range of `body` when asked (see honourRange)
        Raw,                 // writes `body` verbatim (head included), then closes
    };

    // 200 with an empty body.
    ScriptedResponse() = default;

    static ScriptedResponse status(int code);
    static ScriptedResponse json(int code, const nlohmann::ordered_json& body);
    // Any body; `contentType` is sent unless empty.
    static ScriptedResponse text(int code, QByteArray body,
                                 QByteArray contentType = "text/plain; charset=utf-8");
    static ScriptedResponse neverAnswer();
    static ScriptedResponse closeWithoutAnswer();
    static ScriptedResponse resetWithoutAnswer();
    // A server-sent event stream: status, "content-type: text/event-stream", chunked body. The
    // test feeds it with ScriptedHttpServer::pushToStreams and ends it with endStreams.
    static ScriptedResponse eventStream(int code = 200);
    // A downloadable file. With `honourRange`, "Range: bytes=N-" (or N-M) gets 206 with the
    // slice and Content-Range, and a start beyond the end gets 416; otherwise the whole content
    // is sent with 200 whatever the request asks.
    static ScriptedResponse resource(QByteArray content, bool honourRange = true,
                                     QByteArray contentType = "application/octet-stream");
    // Exactly these bytes and nothing else (for answers that are not proper HTTP).
    static ScriptedResponse raw(QByteArray bytes);

    ScriptedResponse withStatus(int code) const;
    ScriptedResponse withHeader(QByteArray name, QByteArray value) const;
    ScriptedResponse withBody(QByteArray body) const;
    ScriptedResponse withJsonBody(const nlohmann::ordered_json& body) const;
    // Sends the body with chunked transfer coding instead of Content-Length.
    ScriptedResponse chunked() const;
    // Sends neither Content-Length nor chunked coding: the body ends when the server closes.
    ScriptedResponse withoutLength() const;
    // Sends the head and the first `bytes` of the body, then stays silent with the connection
    // open (Content-Length still announces the whole body).
    ScriptedResponse stallAfter(qsizetype bytes) const;
    // Sends the head and the first `bytes` of the body, then closes the connection.
    ScriptedResponse closeAfter(qsizetype bytes) const;
    // Waits before sending anything.
    ScriptedResponse delayed(std::chrono::milliseconds delay) const;
    // Writes the body in pieces of `pieceSize` bytes with `interval` between them.
    ScriptedResponse inPieces(qsizetype pieceSize, std::chrono::milliseconds interval) const;

    Kind kind() const { return _kind; }
    int statusCode() const { return _status; }

private:
    friend class ScriptedHttpServer;
    friend class ScriptedConnection;

    Kind _kind = Kind::Answer;
    int _status = 200;
    QList<std::pair<QByteArray, QByteArray>> _headers;
    QByteArray _body;
    bool _chunked = false;
    bool _withoutLength = false;
    bool _honourRange = true;
    std::optional<qsizetype> _stallAfter;
    std::optional<qsizetype> _closeAfter;
    std::chrono::milliseconds _delay{0};
    qsizetype _pieceSize = 0;
    std::chrono::milliseconds _pieceInterval{0};
};

class ScriptedConnection;

class ScriptedHttpServer : public QObject {
    Q_OBJECT

public:
    enum class Mode { Plain, Tls };
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    // Listens on 127.0.0.1 on a free port at once (ADD_FAILURE when it cannot).
    explicit ScriptedHttpServer(Mode mode = Mode::Plain, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString origin() const;
    // origin() followed by `path`, e.g. url("/api") for a client's base URL.
    QString url(const QString& path = {}) const;

    // Appends an answer to the route's queue (see the file comment).
    void on(const QByteArray& method, const QByteArray& path, ScriptedResponse response);
    // Answers every request of the route by calling `handler` (replaces the queue).
    void on(const QByteArray& method, const QByteArray& path, Handler handler);
    void clearRoutes();

    // While held, requests are recorded but not answered; release answers them in arrival
    // order. Lets a test see that requests run in parallel.
    void holdAnswers();
    void releaseAnswers();

    const QList<RecordedRequest>& requests() const { return _requests; }
    // Requests whose path equals `path`.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    // Processes events until `count` requests have arrived or the deadline passes.
    bool waitForRequests(int count, std::chrono::milliseconds deadline = std::chrono::seconds(5));

    // Connections accepted and not yet closed (by either side).
    int openConnectionCount() const;
    bool waitForOpenConnections(int count,
                                std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Connections accepted in total.
    int acceptedConnectionCount() const { return _accepted; }

    // Event streams currently open.
    int openStreamCount() const;
    // How many answers the server has begun to write (after their delay or hold), so a test can
    // tell what a client could have seen when it made a later request.
    int answersBegun() const { return _answersBegun; }
    bool waitForOpenStreams(int count,
                            std::chrono::milliseconds deadline = std::chrono::seconds(5));
    // Writes raw bytes (e.g. "data: {...}\n\n") to every open event stream, as one chunk.
    void pushToStreams(const QByteArray& bytes);
    // Ends every open event stream cleanly (last chunk, then close).
    void endStreams();
    // Drops every open connection at once without finishing anything.
    void dropConnections();

signals:
    // Emitted once a request has been read completely and recorded (before it is answered).
    void requestReceived(int index);

public:
    // TLS material from tests/support/certs.
    static QSslCertificate testCaCertificate();
    // Adds the test CA to the process-wide default TLS configuration (which every
    // QNetworkAccessManager uses) until the returned guard is destroyed.
    [[nodiscard]] static std::shared_ptr<void> trustTestCertificateAuthority();
    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static quint16 unusedPort();

private:
    friend class ScriptedConnection;

    struct Route {
        QByteArray method;
        QByteArray path;
        QList<ScriptedResponse> queue;
        Handler handler;
    };

    void accept(QTcpSocket* socket);
    void requestArrived(ScriptedConnection* connection, RecordedRequest request);
    ScriptedResponse answerFor(const RecordedRequest& request);

    Mode _mode;
    std::unique_ptr<QTcpServer> _server;
    QList<Route> _routes;
    QList<RecordedRequest> _requests;
    QList<QPointer<ScriptedConnection>> _connections;
    QList<std::pair<QPointer<ScriptedConnection>, RecordedRequest>> _held;
    bool _holding = false;
    int _answersBegun = 0;
    int _accepted = 0;
};

}  // namespace quorvane::testing
