/*
 * Runs a loopback HTTP/1.1 server, plain or TLS, that records what a client sends and plays back
 * prepared answers, including broken ones such as stalls, early closes and resets. Each accepted
 * socket gets a ScriptedConnection, which parses one request and passes it to requestArrived. The
 * server records it, picks an answer through answerFor and hands it back to the connection's
 * respond. While answers are held, that last step waits for releaseAnswers. Sockets and timers are
 * driven by Qt signals, so nothing moves unless the test keeps an event loop running.
 */
#include "support/qt/scripted_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/host/unused_port.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace quorvane::testing {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            // Any other code still gets a phrase, so the status line keeps its three parts.
            return "Status";
    }
}

QByteArray certsPath(const char* name) {
    return QByteArray(QUORVANE_TEST_CERTS_DIR) + '/' + name;
}

// A missing file marks the running test as failed but does not stop it; the caller goes on with
// empty bytes.
QByteArray readFile(const QByteArray& path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.constData();
        return {};
    }
    return file.readAll();
}

bool headerNameIs(const QByteArray& name, const char* wanted) {
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// Result of trying to take one request off the front of the received bytes.
enum class ParseResult { NeedMore, Complete, Malformed };

// Removes chunked transfer coding. NeedMore until the last chunk and the blank line are in.
ParseResult decodeChunked(const QByteArray& data, QByteArray& body) {
    // Decoding starts from the first chunk on every call, because the caller passes the whole body
    // received so far. That is why the output is cleared here. For "5\r\nhello\r\n0\r\n\r\n" the
    // first size line ends at 1, the data starts at 3 and the next size line is at 10.
    qsizetype pos = 0;
    body.clear();
    while (true) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0) {
            return ParseResult::NeedMore;
        }
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        // A chunk size may be followed by extensions after a semicolon; only the number before it
        // counts.
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0) {
            sizeText.truncate(semicolon);
        }
        bool ok = false;
        // Chunk sizes are hexadecimal: "1a" announces 26 bytes.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            return ParseResult::Malformed;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers are not used by our clients; wait for the final blank line.
            return data.indexOf("\r\n", pos) >= 0 ? ParseResult::Complete : ParseResult::NeedMore;
        }
        // The extra 2 is the line break that closes the chunk's data, so a chunk is taken only
        // once that has arrived too.
        if (data.size() < pos + size + 2) {
            return ParseResult::NeedMore;
        }
        body += data.mid(pos, size);
        pos += size + 2;
    }
}

}  // namespace

// Names match without regard to case. If a header was sent twice, the first one received is
// returned.
std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Throws the library's parse error if the body is empty or not valid JSON.
nlohmann::ordered_json RecordedRequest::json() const {
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
}

// ---- ScriptedResponse ----

ScriptedResponse ScriptedResponse::status(int code) {
    return ScriptedResponse().withStatus(code);
}

// The content type comes from withJsonBody, so adding another with withHeader sends both.
ScriptedResponse ScriptedResponse::json(int code, const nlohmann::ordered_json& body) {
    return status(code).withJsonBody(body);
}

ScriptedResponse ScriptedResponse::text(int code, QByteArray body, QByteArray contentType) {
    ScriptedResponse response = status(code).withBody(std::move(body));
    // An empty content type leaves the header out altogether instead of sending it blank.
    if (!contentType.isEmpty()) {
        response = response.withHeader("Content-Type", std::move(contentType));
    }
    return response;
}

ScriptedResponse ScriptedResponse::neverAnswer() {
    ScriptedResponse response;
    response._kind = Kind::NeverAnswer;
    return response;
}

ScriptedResponse ScriptedResponse::closeWithoutAnswer() {
    ScriptedResponse response;
    response._kind = Kind::CloseWithoutAnswer;
    return response;
}

ScriptedResponse ScriptedResponse::resetWithoutAnswer() {
    ScriptedResponse response;
    response._kind = Kind::ResetWithoutAnswer;
    return response;
}

// Only the head is sent when this is played. The body comes later from pushToStreams, and the
// connection stays open until endStreams, a drop or the client ends it.
ScriptedResponse ScriptedResponse::eventStream(int code) {
    ScriptedResponse response = status(code)
                                    .withHeader("Content-Type", "text/event-stream")
                                    .withHeader("Cache-Control", "no-cache")
                                    .chunked();
    response._kind = Kind::EventStream;
    return response;
}

// The status set here is not what decides the reply: answerResource picks 200, 206 or 416 from the
// request's Range header, so withStatus on a resource has no effect.
ScriptedResponse ScriptedResponse::resource(QByteArray content, bool honourRange,
                                            QByteArray contentType) {
    ScriptedResponse response = text(200, std::move(content), std::move(contentType));
    response._kind = Kind::Resource;
    response._honourRange = honourRange;
    return response;
}

// The bytes go out exactly as given, status line included, and then the connection closes. Status,
// headers and the piece, stall and close settings are ignored for this kind.
ScriptedResponse ScriptedResponse::raw(QByteArray bytes) {
    ScriptedResponse response;
    response._kind = Kind::Raw;
    response._body = std::move(bytes);
    return response;
}

// Like the other modifiers below, this returns a changed copy and leaves the original alone, so
// calls can be chained and one response can serve as the base for several.
ScriptedResponse ScriptedResponse::withStatus(int code) const {
    ScriptedResponse copy = *this;
    copy._status = code;
    return copy;
}

// Appends without looking for an existing header of that name; adding the same name twice sends
// two lines.
ScriptedResponse ScriptedResponse::withHeader(QByteArray name, QByteArray value) const {
    ScriptedResponse copy = *this;
    copy._headers.append({std::move(name), std::move(value)});
    return copy;
}

ScriptedResponse ScriptedResponse::withBody(QByteArray body) const {
    ScriptedResponse copy = *this;
    copy._body = std::move(body);
    return copy;
}

ScriptedResponse ScriptedResponse::withJsonBody(const nlohmann::ordered_json& body) const {
    return withBody(QByteArray::fromStdString(body.dump()))
        .withHeader("Content-Type", "application/json; charset=utf-8");
}

ScriptedResponse ScriptedResponse::chunked() const {
    ScriptedResponse copy = *this;
    copy._chunked = true;
    return copy;
}

ScriptedResponse ScriptedResponse::withoutLength() const {
    ScriptedResponse copy = *this;
    copy._withoutLength = true;
    return copy;
}

// Counts body bytes before any chunk framing; the head is always sent in full. If closeAfter is
// set as well, the stall wins.
ScriptedResponse ScriptedResponse::stallAfter(qsizetype bytes) const {
    ScriptedResponse copy = *this;
    copy._stallAfter = bytes;
    return copy;
}

ScriptedResponse ScriptedResponse::closeAfter(qsizetype bytes) const {
    ScriptedResponse copy = *this;
    copy._closeAfter = bytes;
    return copy;
}

ScriptedResponse ScriptedResponse::delayed(std::chrono::milliseconds delay) const {
    ScriptedResponse copy = *this;
    copy._delay = delay;
    return copy;
}

ScriptedResponse ScriptedResponse::inPieces(qsizetype pieceSize,
                                            std::chrono::milliseconds interval) const {
    ScriptedResponse copy = *this;
    copy._pieceSize = pieceSize;
    copy._pieceInterval = interval;
    return copy;
}

// ---- ScriptedConnection ----

// One accepted connection: reads one request, then plays the scripted answer.
class ScriptedConnection : public QObject {
public:
    ScriptedConnection(ScriptedHttpServer* server, QTcpSocket* socket)
        : QObject(server), _server(server), _socket(socket) {
        // A socket from nextPendingConnection belongs to the QTcpServer. Taking it over ties its
        // life to this connection, so destroying the listening server does not delete it
        // underneath.
        _socket->setParent(this);
        connect(_socket, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(_socket, &QTcpSocket::disconnected, this, [this] { markClosed(); });
        connect(_socket, &QAbstractSocket::errorOccurred, this, [this] {
            // An error can be reported while the socket is still connected; only one that leaves
            // it unconnected ends this connection.
            if (_socket->state() == QAbstractSocket::UnconnectedState) {
                markClosed();
            }
        });
        // Bytes may have arrived before readyRead was connected, and that signal is not repeated
        // for them, so they are read here.
        readRequest();
    }

    bool isOpen() const { return !_closed; }
    bool isStreaming() const { return _streaming && !_closed; }

    void respond(const ScriptedResponse& response, const RecordedRequest& request) {
        if (_closed) {
            return;
        }
        // A delayed response comes back through this method with its delay set to zero, otherwise
        // it would be postponed forever. The lambda holds copies because the references are gone
        // when the timer fires. With this object as context, the timer does nothing once the
        // connection is deleted, and the check above covers one that is closed but not yet
        // deleted.
        if (response._delay.count() > 0) {
            QTimer::singleShot(response._delay, this, [this, response, request] {
                ScriptedResponse now = response;
                now._delay = std::chrono::milliseconds(0);
                respond(now, request);
            });
            return;
        }
        // Counted after the delay has run out, so a delayed answer is counted once and not before
        // it really starts.
        if (response._kind != ScriptedResponse::Kind::NeverAnswer) {
            ++_server->_answersBegun;
        }
        switch (response._kind) {
            case ScriptedResponse::Kind::NeverAnswer:
                return;
            case ScriptedResponse::Kind::CloseWithoutAnswer:
                _socket->disconnectFromHost();
                return;
            case ScriptedResponse::Kind::ResetWithoutAnswer:
                reset();
                return;
            case ScriptedResponse::Kind::EventStream:
                // writeHead and writeBodyBytes look at the connection's own flag, not the
                // response's, so it must be set before the head is written.
                _chunked = true;
                _streaming = true;
                writeHead(response, response._status, response._headers, std::nullopt);
                return;
            case ScriptedResponse::Kind::Resource:
                answerResource(response, request);
                return;
            case ScriptedResponse::Kind::Answer:
                answer(response, response._status, response._headers, response._body);
                return;
            case ScriptedResponse::Kind::Raw:
                _socket->write(response._body);
                // disconnectFromHost closes only after the pending bytes have been written; abort
                // would throw them away.
                _socket->disconnectFromHost();
                return;
        }
    }

    void push(const QByteArray& bytes) {
        // An empty push is skipped because in chunked coding a chunk of size zero means the end of
        // the body.
        if (isStreaming() && !bytes.isEmpty()) {
            writeBodyBytes(bytes);
        }
    }

    void endStream() {
        if (isStreaming()) {
            _socket->write("0\r\n\r\n");
            _socket->disconnectFromHost();
        }
    }

    // Closes at once and discards unsent bytes, unlike endStream, which finishes the body properly
    // first.
    void drop() {
        if (!_closed) {
            _socket->abort();
            markClosed();
        }
    }

private:
    void markClosed() {
        // One ending can be reported several times, by disconnected, by errorOccurred and by the
        // direct calls in drop and reset; only the first has an effect. Deletion is deferred
        // because this often runs inside a signal of the socket, which is a child of this object
        // and must outlive its own signal.
        if (!_closed) {
            _closed = true;
            deleteLater();
        }
    }

    void reset() {
        // A zero linger time makes close() send RST instead of FIN.
        const auto descriptor = _socket->socketDescriptor();
        // The option has to be set while the descriptor is still valid, so before abort; -1 means
        // there is no native socket left.
        if (descriptor != -1) {
            struct linger option {};
            option.l_onoff = 1;
            option.l_linger = 0;
            ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER,
                         reinterpret_cast<const char*>(&option), sizeof(option));
        }
        _socket->abort();
        markClosed();
    }

    void readRequest() {
        // Only the first request is served. Later input is read and thrown away.
        if (_requestRead || _closed) {
            _socket->readAll();
            return;
        }
        _buffer += _socket->readAll();
        const qsizetype headEnd = _buffer.indexOf("\r\n\r\n");
        // The buffer is kept and parsed again from the start whenever more bytes arrive, until
        // head and body are both complete. Nothing is recorded before that.
        if (headEnd < 0) {
            return;
        }
        RecordedRequest request;
        const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            ADD_FAILURE() << "malformed request line: " << lines.value(0).constData();
            drop();
            return;
        }
        request.method = requestLine[0];
        const QByteArray& target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        // Tells "/a?" from "/a": both give the path "/a" and an empty query, but only the first
        // has this set. For "/a?b=1" the query is "b=1".
        request.hasQuery = question >= 0;
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        std::optional<qsizetype> contentLength;
        bool chunkedBody = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            QByteArray name = line.left(colon);
            QByteArray value = line.mid(colon + 1).trimmed();
            if (headerNameIs(name, "content-length")) {
                contentLength = value.toLongLong();
            } else if (headerNameIs(name, "transfer-encoding") &&
                       value.toLower().contains("chunked")) {
                chunkedBody = true;
            }
            request.headers.append({std::move(name), std::move(value)});
        }
        const QByteArray rest = _buffer.mid(headEnd + 4);
        // Chunked coding takes precedence over any Content-Length; with neither header the body
        // counts as empty.
        if (chunkedBody) {
            const ParseResult result = decodeChunked(rest, request.body);
            if (result == ParseResult::NeedMore) {
                return;
            }
            if (result == ParseResult::Malformed) {
                ADD_FAILURE() << "malformed chunked request body";
                drop();
                return;
            }
        } else {
            const qsizetype length = contentLength.value_or(0);
            if (rest.size() < length) {
                return;
            }
            request.body = rest.left(length);
        }
        // Set before the server is told, so that input arriving while the answer is being prepared
        // cannot deliver the request a second time.
        _requestRead = true;
        _buffer.clear();
        if (_server) {
            _server->requestArrived(this, std::move(request));
        }
    }

    void answerResource(const ScriptedResponse& response, const RecordedRequest& request) {
        const QByteArray& content = response._body;
        const qsizetype total = content.size();
        QList<std::pair<QByteArray, QByteArray>> headers = response._headers;
        const std::optional<QByteArray> range = request.header("range");
        // Without a byte range to honour, the whole content goes out with 200. Accept-Ranges is
        // advertised only if ranges are honoured, so a client can tell the two kinds of resource
        // apart.
        if (!response._honourRange || !range || !range->startsWith("bytes=")) {
            if (response._honourRange) {
                headers.emplaceBack("Accept-Ranges", "bytes");
            }
            answer(response, 200, headers, content);
            return;
        }
        const QByteArray spec = range->mid(6).trimmed();
        const qsizetype dash = spec.indexOf('-');
        bool startOk = false;
        const qsizetype start = spec.left(dash).toLongLong(&startOk);
        qsizetype end = total - 1;
        if (dash >= 0 && dash + 1 < spec.size()) {
            bool endOk = false;
            // An end past the content is cut back to the last byte: "bytes=2-999" on 10 bytes ends
            // at 9. With no end given, as in "bytes=2-", the last byte is used as well.
            end = std::min(end, static_cast<qsizetype>(spec.mid(dash + 1).toLongLong(&endOk)));
            if (!endOk) {
                startOk = false;
            }
        }
        // Forms this parser does not handle get the full content with 200. "bytes=-5" has no start
        // number, and in "bytes=0-1,4-5" the text after the first dash is not a number.
        if (!startOk || dash < 0) {
            answer(response, 200, headers, content);
            return;
        }
        if (start >= total || start > end) {
            headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(total));
            answer(response, 416, headers, {});
            return;
        }
        headers.emplaceBack("Accept-Ranges", "bytes");
        headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(start) + '-' +
                                                 QByteArray::number(end) + '/' +
                                                 QByteArray::number(total));
        // Both ends are inclusive, hence the plus one: "bytes=2-5" on 10 bytes sends 4 bytes and
        // reports "bytes 2-5/10". Stall, close and piece settings then apply to this part, not to
        // the whole content.
        answer(response, 206, headers, content.mid(start, end - start + 1));
    }

    void writeHead(const ScriptedResponse& response, int status,
                   const QList<std::pair<QByteArray, QByteArray>>& headers,
                   std::optional<qsizetype> contentLength) {
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        bool hasConnection = false;
        bool hasLength = false;
        // Scripted headers go first and switch off the matching default below, so a script can
        // state its own Content-Length, even a wrong one, or its own Connection value.
        for (const auto& [name, value] : headers) {
            head += name + ": " + value + "\r\n";
            hasConnection = hasConnection || headerNameIs(name, "connection");
            hasLength = hasLength || headerNameIs(name, "content-length");
        }
        // Chunked coding and an automatic length exclude each other. With neither, the client
        // learns where the body ends only from the connection closing.
        if (_chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (contentLength && !hasLength && !response._withoutLength) {
            head += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
        }
        // Each connection serves one request, so the client is told not to reuse it.
        if (!hasConnection) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        _socket->write(head);
    }

    void writeBodyBytes(const QByteArray& bytes) {
        if (_chunked) {
            // Every call makes one chunk with its size in hexadecimal: 26 bytes are announced as
            // "1a".
            _socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        } else {
            _socket->write(bytes);
        }
    }

    void answer(const ScriptedResponse& response, int status,
                const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body) {
        _chunked = response._chunked;
        // The length announced is that of the full body, even if less is sent. With a 10-byte body
        // and closeAfter(4), the client reads "Content-Length: 10", gets 4 bytes and then sees the
        // close, which it can recognise as a cut-off transfer.
        writeHead(response, status, headers, body.size());
        QByteArray toSend = body;
        enum class Ending { Finish, Stall, Close } ending = Ending::Finish;
        if (response._stallAfter) {
            toSend = body.left(*response._stallAfter);
            ending = Ending::Stall;
        } else if (response._closeAfter) {
            toSend = body.left(*response._closeAfter);
            ending = Ending::Close;
        }
        sendPieces(toSend, response._pieceSize, response._pieceInterval, [this, ending] {
            switch (ending) {
                case Ending::Finish:
                    // The closing zero-size chunk is written only for a complete body. The stalled
                    // and closed endings leave it out, so a chunked answer is visibly unfinished
                    // too.
                    if (_chunked) {
                        _socket->write("0\r\n\r\n");
                    }
                    _socket->disconnectFromHost();
                    break;
                // The connection stays open with nothing more to come, until the client gives up
                // or the server drops it.
                case Ending::Stall:
                    _socket->flush();
                    break;
                case Ending::Close:
                    _socket->disconnectFromHost();
                    break;
            }
        });
    }

    // Writes one piece, then calls itself from a timer with the remainder: 10 bytes in pieces of 4
    // go out as 4, 4 and 2. A piece size of zero or less sends everything at once. The final step
    // runs after the last piece, and not at all if the connection closes in between.
    void sendPieces(QByteArray rest, qsizetype pieceSize, std::chrono::milliseconds interval,
                    std::function<void()> then) {
        if (_closed) {
            return;
        }
        if (pieceSize <= 0 || rest.size() <= pieceSize) {
            if (!rest.isEmpty()) {
                writeBodyBytes(rest);
            }
            then();
            return;
        }
        writeBodyBytes(rest.left(pieceSize));
        // Flushing hands the piece to the system now, so that it is not merged in the socket's
        // buffer with the next one.
        _socket->flush();
        QTimer::singleShot(interval, this,
                           [this, rest = rest.mid(pieceSize), pieceSize, interval, then] {
                               sendPieces(rest, pieceSize, interval, then);
                           });
    }

    QPointer<ScriptedHttpServer> _server;
    QTcpSocket* _socket;
    QByteArray _buffer;
    bool _requestRead = false;
    bool _closed = false;
    bool _chunked = false;
    bool _streaming = false;
};

// ---- ScriptedHttpServer ----

ScriptedHttpServer::ScriptedHttpServer(Mode mode, QObject* parent) : QObject(parent), _mode(mode) {
    if (mode == Mode::Tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(
            QSslCertificate::fromData(readFile(certsPath("server.pem")), QSsl::Pem));
        configuration.setPrivateKey(
            QSslKey(readFile(certsPath("server-key.pem")), QSsl::Rsa, QSsl::Pem));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        _server = std::move(server);
    } else {
        _server = std::make_unique<QTcpServer>();
    }
    // This signal comes once a connection is in the pending queue, which for TLS is after the
    // handshake, so nextPendingConnection has a ready socket to return. The loop takes all that
    // are waiting.
    connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (_server->hasPendingConnections()) {
            accept(_server->nextPendingConnection());
        }
    });
    // Port 0 lets the system choose a free port, so several servers can run side by side; port()
    // tells which one it became.
    if (!_server->listen(QHostAddress::LocalHost, 0)) {
        ADD_FAILURE() << "cannot listen: " << _server->errorString().toStdString();
    }
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // Listening stops first, so no new connection can come in while the existing ones are dropped.
    _server->close();
    dropConnections();
}

quint16 ScriptedHttpServer::port() const {
    return _server->serverPort();
}

QString ScriptedHttpServer::origin() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(_mode == Mode::Tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QString ScriptedHttpServer::url(const QString& path) const {
    return origin() + path;
}

// Repeated calls for the same method and path line up answers to be given in turn. "*" is compared
// literally here, so a "*" route and a "GET" route for one path stay separate.
void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& path,
                            ScriptedResponse response) {
    for (Route& route : _routes) {
        if (route.method == method && route.path == path && !route.handler) {
            route.queue.append(std::move(response));
            return;
        }
    }
    _routes.append(Route{method, path, {std::move(response)}, {}});
}

void ScriptedHttpServer::on(const QByteArray& method, const QByteArray& path, Handler handler) {
    // A handler takes the place of everything registered for this method and path, queued
    // responses included, and goes to the end of the search order.
    _routes.removeIf(
        [&](const Route& route) { return route.method == method && route.path == path; });
    _routes.append(Route{method, path, {}, std::move(handler)});
}

void ScriptedHttpServer::clearRoutes() {
    _routes.clear();
}

void ScriptedHttpServer::holdAnswers() {
    _holding = true;
}

void ScriptedHttpServer::releaseAnswers() {
    // Holding ends and the list is emptied before the first answer goes out, so a request arriving
    // meanwhile is answered directly and the loop works on a list that cannot change.
    _holding = false;
    const auto held = std::exchange(_held, {});
    for (const auto& [connection, request] : held) {
        if (connection) {
            // The answer is chosen now, not when the request arrived, so routes changed during the
            // hold apply to it. Connections already deleted are skipped.
            connection->respond(answerFor(request), request);
        }
    }
}

QList<RecordedRequest> ScriptedHttpServer::requestsTo(const QByteArray& path) const {
    QList<RecordedRequest> result;
    for (const RecordedRequest& request : _requests) {
        if (request.path == path) {
            result.append(request);
        }
    }
    return result;
}

bool ScriptedHttpServer::waitForRequests(int count, std::chrono::milliseconds deadline) {
    // Counts every request recorded so far, not just those arriving after the call.
    return waitUntil([&] { return _requests.size() >= count; }, deadline);
}

int ScriptedHttpServer::openConnectionCount() const {
    int count = 0;
    for (const auto& connection : _connections) {
        count += connection && connection->isOpen() ? 1 : 0;
    }
    return count;
}

bool ScriptedHttpServer::waitForOpenConnections(int count, std::chrono::milliseconds deadline) {
    // Waits for exactly this number, so it also serves to wait until connections have gone, with a
    // count of 0.
    return waitUntil([&] { return openConnectionCount() == count; }, deadline);
}

int ScriptedHttpServer::openStreamCount() const {
    int count = 0;
    for (const auto& connection : _connections) {
        count += connection && connection->isStreaming() ? 1 : 0;
    }
    return count;
}

bool ScriptedHttpServer::waitForOpenStreams(int count, std::chrono::milliseconds deadline) {
    return waitUntil([&] { return openStreamCount() == count; }, deadline);
}

void ScriptedHttpServer::pushToStreams(const QByteArray& bytes) {
    for (const auto& connection : _connections) {
        if (connection) {
            connection->push(bytes);
        }
    }
}

void ScriptedHttpServer::endStreams() {
    for (const auto& connection : _connections) {
        if (connection) {
            connection->endStream();
        }
    }
}

void ScriptedHttpServer::dropConnections() {
    for (const auto& connection : std::as_const(_connections)) {
        if (connection) {
            connection->drop();
        }
    }
}

QSslCertificate ScriptedHttpServer::testCaCertificate() {
    const auto certificates = QSslCertificate::fromData(readFile(certsPath("ca.pem")), QSsl::Pem);
    return certificates.value(0);
}

// The change lasts as long as the returned pointer is held; ignoring the result undoes it at once.
// A shared_ptr runs its deleter even for a null pointer, and that restores the previous defaults.
// Overlapping guards must be released in reverse order, since each one puts back the configuration
// it found.
std::shared_ptr<void> ScriptedHttpServer::trustTestCertificateAuthority() {
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificate(testCaCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    return std::shared_ptr<void>(
        nullptr, [previous](void*) { QSslConfiguration::setDefaultConfiguration(previous); });
}

quint16 ScriptedHttpServer::unusedPort() {
    return static_cast<quint16>(UnusedLoopbackPort());
}

void ScriptedHttpServer::accept(QTcpSocket* socket) {
    if (socket == nullptr) {
        return;
    }
    ++_accepted;
    // Deleted connections leave null pointers behind; clearing them at each accept keeps the list
    // from growing over a long test.
    _connections.removeIf([](const QPointer<ScriptedConnection>& c) { return c.isNull(); });
    _connections.append(new ScriptedConnection(this, socket));
}

void ScriptedHttpServer::requestArrived(ScriptedConnection* connection, RecordedRequest request) {
    // The request is recorded before the signal, so a slot can look it up by the index it
    // receives, which is 0 for the first. The signal also precedes the choice of answer, so a
    // directly connected slot can still change the routes for this very request.
    _requests.append(request);
    emit requestReceived(static_cast<int>(_requests.size() - 1));
    if (_holding) {
        _held.append({connection, std::move(request)});
        return;
    }
    connection->respond(answerFor(request), request);
}

// The first matching route in order of registration wins, so an earlier "*" route hides a later
// "GET" one for the same path. Queued answers are used up until one is left, and that one repeats:
// after A and B are queued, the requests get A, B, B and so on.
ScriptedResponse ScriptedHttpServer::answerFor(const RecordedRequest& request) {
    for (Route& route : _routes) {
        if ((route.method != "*" && route.method != request.method) || route.path != request.path) {
            continue;
        }
        if (route.handler) {
            return route.handler(request);
        }
        if (route.queue.size() > 1) {
            return route.queue.takeFirst();
        }
        return route.queue.value(0);
    }
    return ScriptedResponse::json(404, {{"message", "no route"}});
}

}  // namespace quorvane::testing
