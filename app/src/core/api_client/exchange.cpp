/*
 * Carries out one HTTP/1.1 request over its own TCP or TLS socket and records how it ended.
 * start() writes the request text and opens the connection, onConnected() sends it, and arriving
 * bytes pass through the parser into deliverParsed(), which publishes the head, then the body,
 * then the end. Timers, socket errors and parse errors go through fail(), and every ending meets
 * in finish(), where the first outcome wins. finished() is emitted later from the event loop,
 * while cancel() ends everything silently. Handlers may cancel during a signal, so the state is
 * checked again after each one.
 */
#include "core/api_client/exchange.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <quorvane/build_config.h>

namespace quorvane::core::detail {

namespace {

// Socket errors that mean the server could not be reached. onSocketError() asks this only before
// the connection is up; errors not listed, TLS failures among them, count as Failed.
bool isUnreachable(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::SocketAddressNotAvailableError:
        case QAbstractSocket::TemporaryError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionClosedError:
        case QAbstractSocket::ProxyNotFoundError:
            return true;
        default:
            return false;
    }
}

// QUrl returns an IPv6 host without its brackets, so they are put back: ::1 on port 8080 gives
// [::1]:8080. A port is left out when it is the scheme's own default; 443 on plain http is still
// written.
QByteArray hostHeader(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    const int port = url.port();
    const bool defaultPort = port == -1 ||
                             (url.scheme() == QLatin1String("https") && port == 443) ||
                             (url.scheme() == QLatin1String("http") && port == 80);
    if (!defaultPort) {
        host += ':' + QByteArray::number(port);
    }
    return host;
}

}  // namespace

HttpExchange::HttpExchange(StepLimits limits, bool streamed)
    : _limits(limits), _streamed(streamed) {
    for (QTimer* timer : {&_connectTimer, &_responseTimer, &_bodyTimer}) {
        timer->setSingleShot(true);
    }
    _connectTimer.setInterval(_limits.connect);
    _responseTimer.setInterval(_limits.response);
    _bodyTimer.setInterval(_limits.body);
    connect(&_connectTimer, &QTimer::timeout, this,
            [this] { fail(Outcome::TimedOut, QStringLiteral("connecting took too long"), 0); });
    connect(&_responseTimer, &QTimer::timeout, this,
            [this] { fail(Outcome::TimedOut, QStringLiteral("no answer in time"), 0); });
    // The reason is chosen when the timer fires, since this one timer serves both as a limit on
    // the whole body and as a limit on silence between pieces.
    connect(&_bodyTimer, &QTimer::timeout, this, [this] {
        fail(Outcome::TimedOut,
             _bodyIdleLimit ? QStringLiteral("no data received in time")
                            : QStringLiteral("answer not complete in time"),
             0);
    });
}

HttpExchange::~HttpExchange() {
    cancel();
}

void HttpExchange::start(const QUrl& url, const QByteArray& method, const HeaderList& headers,
                         const std::optional<QByteArray>& body) {
    _method = method;
    // The parser is told about HEAD because its answer has no body even when it announces a
    // length. Streamed bodies are given no size limit; collected ones stop at kMaxBodyBytes.
    _parser = std::make_unique<HttpResponseParser>(
        method == "HEAD", _streamed ? std::nullopt : std::optional<std::uint64_t>(kMaxBodyBytes));
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    _request = method + ' ' + target + " HTTP/1.1\r\n";
    bool hasUserAgent = false;
    // Names and values are copied unchanged, so they must be checked beforehand. Host,
    // Content-Length and Connection are added below regardless, and a caller that passed them too
    // would send them twice.
    for (const auto& [name, value] : headers) {
        _request += name + ": " + value + "\r\n";
        hasUserAgent = hasUserAgent || name.compare("user-agent", Qt::CaseInsensitive) == 0;
    }
    _request += "Host: " + hostHeader(url) + "\r\n";
    if (!hasUserAgent) {
        _request += QByteArray("User-Agent: quorvane/") + quorvane::build::kProductVersion + "\r\n";
    }
    // A POST, PUT or PATCH without a body states a length of 0, so the server does not have to
    // guess whether one follows. A GET without a body gets no such header.
    if (body || method == "POST" || method == "PUT" || method == "PATCH") {
        _request += "Content-Length: " + QByteArray::number(body ? body->size() : 0) + "\r\n";
    }
    // One connection per exchange, closed by both sides when it ends.
    _request += "Connection: close\r\n\r\n";
    if (body) {
        _request += *body;
    }

    const bool secure = url.scheme() == QLatin1String("https");
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure) {
        auto* socket = new QSslSocket(this);
        _socket = socket;
        // Over TLS the request waits for encrypted, not connected, so nothing is written before
        // the handshake is done and the connect limit covers the handshake too.
        connect(socket, &QSslSocket::encrypted, this, [this] { onConnected(); });
    } else {
        _socket = new QTcpSocket(this);
        connect(_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    }
    // Without a bound Qt buffers everything that arrives. With one, the socket stops reading when
    // the buffer is full and TCP slows the sender down.
    if (_readBufferSize > 0) {
        _socket->setReadBufferSize(_readBufferSize);
    }
    connect(_socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(_socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
    connect(_socket, &QAbstractSocket::errorOccurred, this, [this] { onSocketError(); });

    _connectTimer.start();
    if (secure) {
        static_cast<QSslSocket*>(_socket.data())->connectToHostEncrypted(url.host(), port);
    } else {
        _socket->connectToHost(url.host(), port);
    }
}

// The flag also silences a finished() that is already queued. The outcome stays as it was; abort()
// is the way to end an exchange and still have it reported.
void HttpExchange::cancel() {
    _cancelled = true;
    closeNetwork();
}

void HttpExchange::abort(const QString& reason) {
    fail(Outcome::Failed, reason, 0);
}

// Returns the first match when a header is repeated, and none before the head has arrived.
std::optional<QByteArray> HttpExchange::header(const QByteArray& name) const {
    for (const auto& [key, value] : _headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpExchange::onConnected() {
    if (isFinished() || _cancelled) {
        return;
    }
    _connected = true;
    _connectTimer.stop();
    _responseTimer.start();
    // write() only queues the bytes, so the time needed to send a large body counts against the
    // response limit, which is already running.
    _socket->write(std::exchange(_request, {}));
}

void HttpExchange::onReadyRead() {
    if (isFinished() || _cancelled || !_socket || !_parser) {
        return;
    }
    if (_streamed && _bodySink) {
        readIntoSink();
        return;
    }
    const QByteArray incoming = _socket->readAll();
    if (incoming.isEmpty()) {
        return;
    }
    std::string body;
    _parser->feed(std::string_view(incoming.constData(), static_cast<std::size_t>(incoming.size())),
                  body);
    deliverParsed(QByteArray::fromStdString(body));
}

// Bulk bodies: one fixed buffer for reading and one reused string for the parsed piece, so a
// transfer of any size costs no allocation per piece.
void HttpExchange::readIntoSink() {
    static constexpr qsizetype kChunk = 256 * 1024;
    if (_readChunk.size() != kChunk) {
        _readChunk.resize(kChunk);
    }
    // The sink or a signal handler may end the exchange during a turn, which clears _socket, so
    // all three conditions are tested before each read.
    while (_socket && !isFinished() && !_cancelled) {
        const qint64 got = _socket->read(_readChunk.data(), kChunk);
        if (got <= 0) {
            return;
        }
        _piece.clear();
        _parser->feed(std::string_view(_readChunk.constData(), static_cast<std::size_t>(got)),
                      _piece);
        if (!deliverParsed({})) {
            return;
        }
    }
}

// Handles the result of one parser step and returns false once the exchange is over and reading
// must stop. Body bytes come in through the argument, or through _piece when a sink is used. The
// end is tested last, so a body that arrives together with it is delivered first.
bool HttpExchange::deliverParsed(QByteArray body) {
    if (_parser->hasFailed()) {
        if (_parser->error() == HttpResponseParser::Error::BodyTooLarge) {
            fail(Outcome::TooLarge, QStringLiteral("the answer's body is too large"), -1);
        } else {
            fail(Outcome::Failed, QStringLiteral("the answer is not well-formed HTTP"), -1);
        }
        return false;
    }
    if (_parser->hasHead() && !_headDelivered) {
        _headDelivered = true;
        _status = _parser->status();
        for (const auto& [name, value] : _parser->headers()) {
            _headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        _responseTimer.stop();
        // A collected body has one limit for the whole of it. A streamed body is timed only if an
        // idle limit is set, and each piece for the sink restarts it: with 10 s, pieces at 8 s and
        // 16 s keep the transfer alive.
        if (!_streamed) {
            _bodyTimer.start();
        } else {
            if (_bodyIdleLimit) {
                _bodyTimer.start(*_bodyIdleLimit);
            }
            emit headReceived();
            if (isFinished() || _cancelled) {
                return false;
            }
        }
    }
    if (_bodySink && !_piece.empty()) {
        if (_bodyIdleLimit) {
            _bodyTimer.start(*_bodyIdleLimit);
        }
        const bool taken = _bodySink(_piece);
        _piece.clear();
        if (isFinished() || _cancelled) {
            return false;
        }
        if (!taken) {
            fail(Outcome::Failed, QStringLiteral("the body could not be taken"), 0);
            return false;
        }
    }
    if (!body.isEmpty()) {
        _body += body;
        if (_streamed) {
            emit bodyAvailable();
            if (isFinished() || _cancelled) {
                return false;
            }
        }
    }
    // The end of the message finishes the exchange without waiting for the server to close.
    if (_parser->isDone()) {
        finish(Outcome::Answered);
        return false;
    }
    return true;
}

void HttpExchange::onDisconnected() {
    if (isFinished() || _cancelled || !_parser) {
        return;
    }
    // Whatever arrived before the close still counts.
    onReadyRead();
    if (isFinished() || _cancelled) {
        return;
    }
    // A body without a stated length ends when the connection closes, so the parser decides
    // whether this close completes the answer. If no byte came, a close after the request was sent
    // counts as Unreachable, and one during the TLS handshake as Failed.
    if (_parser->endOfInput()) {
        finish(Outcome::Answered);
    } else if (!_parser->receivedAny() && _connected) {
        fail(Outcome::Unreachable, QStringLiteral("the connection closed before any answer"),
             QAbstractSocket::RemoteHostClosedError);
    } else if (!_parser->receivedAny()) {
        fail(Outcome::Failed, QStringLiteral("the connection closed while it was being opened"),
             QAbstractSocket::RemoteHostClosedError);
    } else {
        fail(Outcome::Failed, QStringLiteral("the connection closed in the middle of the answer"),
             QAbstractSocket::RemoteHostClosedError);
    }
}

void HttpExchange::onSocketError() {
    if (isFinished() || _cancelled || !_socket) {
        return;
    }
    const QAbstractSocket::SocketError error = _socket->error();
    // Qt reports an ordinary close by the server as an error too, so it is judged by what has been
    // received. The same network error is Unreachable before the connection is up and Failed
    // afterwards.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    const QString reason = _socket->errorString();
    if (error == QAbstractSocket::SocketTimeoutError) {
        fail(Outcome::TimedOut, reason, error);
    } else if (!_connected && isUnreachable(error)) {
        fail(Outcome::Unreachable, reason, error);
    } else {
        fail(Outcome::Failed, reason, error);
    }
}

void HttpExchange::fail(Outcome outcome, const QString& reason, int code) {
    // Tested before the reason is stored, so a late failure cannot overwrite the reason of the one
    // that ended the exchange.
    if (isFinished() || _cancelled) {
        return;
    }
    _errorString = reason;
    _errorCode = code;
    finish(outcome);
}

void HttpExchange::finish(Outcome outcome) {
    if (isFinished() || _cancelled) {
        return;
    }
    _outcome = outcome;
    closeNetwork();
    // Delivered from the event loop so receivers are free to destroy this exchange.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!_cancelled) {
                emit finished();
            }
        },
        Qt::QueuedConnection);
}

void HttpExchange::closeNetwork() {
    _connectTimer.stop();
    _responseTimer.stop();
    _bodyTimer.stop();
    if (_socket) {
        // The pointer is cleared and the signals are disconnected before abort(), which would
        // otherwise call back into this object. A second call finds no socket and does nothing
        // more.
        QTcpSocket* socket = _socket;
        _socket = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        // This may run inside one of the socket's own signals: the connection is dropped now,
        // the object goes at the next turn of the event loop.
        socket->abort();
        socket->deleteLater();
    }
}

}  // namespace quorvane::core::detail
