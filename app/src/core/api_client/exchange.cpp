#include "core/api_client/exchange.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <quorvane/build_config.h>

namespace quorvane::core::detail {

namespace {

// Nothing the service sends needs more; a peer that does is not speaking to us sensibly.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxChunkLineBytes = 4096;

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

// Takes one line (up to LF, without the line break and a CR before it) off the front of
// `buffer`; none while the line is incomplete.
std::optional<QByteArray> takeLine(QByteArray& buffer) {
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        return std::nullopt;
    }
    QByteArray line = buffer.left(end);
    buffer.remove(0, end + 1);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == ':') {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> parseDecimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> parseHex(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 15) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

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
    connect(&_bodyTimer, &QTimer::timeout, this,
            [this] { fail(Outcome::TimedOut, QStringLiteral("answer not complete in time"), 0); });
}

HttpExchange::~HttpExchange() {
    cancel();
}

void HttpExchange::start(const QUrl& url, const QByteArray& method, const HeaderList& headers,
                         const std::optional<QByteArray>& body) {
    _method = method;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    _request = method + ' ' + target + " HTTP/1.1\r\n";
    bool hasUserAgent = false;
    for (const auto& [name, value] : headers) {
        _request += name + ": " + value + "\r\n";
        hasUserAgent = hasUserAgent || name.compare("user-agent", Qt::CaseInsensitive) == 0;
    }
    _request += "Host: " + hostHeader(url) + "\r\n";
    if (!hasUserAgent) {
        _request += QByteArray("User-Agent: quorvane/") + quorvane::build::kProductVersion + "\r\n";
    }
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
        connect(socket, &QSslSocket::encrypted, this, [this] { onConnected(); });
    } else {
        _socket = new QTcpSocket(this);
        connect(_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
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

void HttpExchange::cancel() {
    _cancelled = true;
    closeNetwork();
}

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
    _socket->write(std::exchange(_request, {}));
}

void HttpExchange::onReadyRead() {
    if (isFinished() || _cancelled || !_socket) {
        return;
    }
    const QByteArray incoming = _socket->readAll();
    if (incoming.isEmpty()) {
        return;
    }
    _receivedAny = true;
    _buffer += incoming;
    if (!hasHead() && !parseHead()) {
        return;
    }
    if (hasHead()) {
        parseBody();
    }
}

bool HttpExchange::parseHead() {
    while (!hasHead()) {
        const qsizetype headEnd = _buffer.indexOf("\n\r\n");
        const qsizetype bareEnd = _buffer.indexOf("\n\n");
        if (headEnd < 0 && bareEnd < 0) {
            if (_buffer.size() > kMaxHeadBytes) {
                fail(Outcome::Failed, QStringLiteral("the answer's head is too large"), -1);
                return false;
            }
            return true;  // wait for the rest of the head
        }
        const std::optional<QByteArray> statusLine = takeLine(_buffer);
        const QList<QByteArray> parts = statusLine->split(' ');
        const auto parsedCode = parts.size() >= 2 ? parseDecimal(parts[1]) : std::nullopt;
        if (!statusLine->startsWith("HTTP/1.") || !parsedCode || parts[1].size() != 3) {
            fail(Outcome::Failed, QStringLiteral("the answer is not HTTP"), -1);
            return false;
        }
        // A plain value: g++ 12 at -O2 cannot see through the optional and warns.
        const std::int64_t code = parsedCode.value_or(0);
        HeaderList headers;
        while (true) {
            const std::optional<QByteArray> line = takeLine(_buffer);
            if (!line || line->isEmpty()) {
                break;
            }
            const qsizetype colon = line->indexOf(':');
            if (colon <= 0 || !isToken(line->left(colon))) {
                fail(Outcome::Failed, QStringLiteral("malformed header line in the answer"), -1);
                return false;
            }
            headers.append({line->left(colon), line->mid(colon + 1).trimmed()});
        }
        // Interim answers (100 Continue and the like) come before the real one.
        if (code >= 100 && code < 200) {
            continue;
        }
        _status = static_cast<int>(code);
        _headers = std::move(headers);
    }

    const std::optional<QByteArray> transferEncoding = header("transfer-encoding");
    std::optional<std::int64_t> length;
    for (const auto& [name, value] : _headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            const auto parsed = parseDecimal(value);
            if (!parsed || (length && *length != *parsed)) {
                fail(Outcome::Failed, QStringLiteral("invalid Content-Length in the answer"), -1);
                return false;
            }
            length = parsed;
        }
    }
    if (_method == "HEAD" || *_status == 204 || *_status == 304) {
        _framing = BodyFraming::None;
    } else if (transferEncoding && transferEncoding->toLower().trimmed().endsWith("chunked")) {
        _framing = BodyFraming::Chunked;
    } else if (length) {
        _framing = BodyFraming::Length;
        _remaining = *length;
    } else {
        _framing = BodyFraming::UntilClose;
    }

    _responseTimer.stop();
    if (!_streamed) {
        _bodyTimer.start();
        return true;
    }
    emit headReceived();
    return !isFinished() && !_cancelled;
}

bool HttpExchange::parseBody() {
    while (!isFinished() && !_cancelled) {
        switch (_framing) {
            case BodyFraming::None:
                _buffer.clear();
                finish(Outcome::Answered);
                return false;
            case BodyFraming::UntilClose:
                return _buffer.isEmpty() || deliverBody(std::exchange(_buffer, {}));
            case BodyFraming::Length: {
                const qsizetype take = static_cast<qsizetype>(
                    std::min<std::int64_t>(_remaining, static_cast<std::int64_t>(_buffer.size())));
                _remaining -= take;
                if (take > 0 && !deliverBody(_buffer.left(take))) {
                    return false;
                }
                _buffer.remove(0, take);
                if (_remaining == 0) {
                    _buffer.clear();
                    finish(Outcome::Answered);
                    return false;
                }
                return true;
            }
            case BodyFraming::Chunked:
                switch (_chunkState) {
                    case ChunkState::Size: {
                        const std::optional<QByteArray> line = takeLine(_buffer);
                        if (!line) {
                            if (_buffer.size() > kMaxChunkLineBytes) {
                                fail(Outcome::Failed,
                                     QStringLiteral("malformed chunk in the answer"), -1);
                                return false;
                            }
                            return true;
                        }
                        QByteArray sizeText = *line;
                        if (const qsizetype extension = sizeText.indexOf(';'); extension >= 0) {
                            sizeText.truncate(extension);
                        }
                        const auto size = parseHex(sizeText.trimmed());
                        if (!size) {
                            fail(Outcome::Failed, QStringLiteral("malformed chunk in the answer"),
                                 -1);
                            return false;
                        }
                        _remaining = *size;
                        _chunkState = *size == 0 ? ChunkState::Trailer : ChunkState::Data;
                        break;
                    }
                    case ChunkState::Data: {
                        if (_buffer.isEmpty()) {
                            return true;
                        }
                        const qsizetype take = static_cast<qsizetype>(std::min<std::int64_t>(
                            _remaining, static_cast<std::int64_t>(_buffer.size())));
                        _remaining -= take;
                        const QByteArray piece = _buffer.left(take);
                        _buffer.remove(0, take);
                        if (_remaining == 0) {
                            _chunkState = ChunkState::DataEnd;
                        }
                        if (!deliverBody(piece)) {
                            return false;
                        }
                        break;
                    }
                    case ChunkState::DataEnd: {
                        const std::optional<QByteArray> line = takeLine(_buffer);
                        if (!line) {
                            if (_buffer.size() > 1) {
                                fail(Outcome::Failed,
                                     QStringLiteral("malformed chunk in the answer"), -1);
                                return false;
                            }
                            return true;
                        }
                        if (!line->isEmpty()) {
                            fail(Outcome::Failed, QStringLiteral("malformed chunk in the answer"),
                                 -1);
                            return false;
                        }
                        _chunkState = ChunkState::Size;
                        break;
                    }
                    case ChunkState::Trailer: {
                        const std::optional<QByteArray> line = takeLine(_buffer);
                        if (!line) {
                            if (_buffer.size() > kMaxChunkLineBytes) {
                                fail(Outcome::Failed,
                                     QStringLiteral("malformed chunk in the answer"), -1);
                                return false;
                            }
                            return true;
                        }
                        if (line->isEmpty()) {
                            _buffer.clear();
                            finish(Outcome::Answered);
                            return false;
                        }
                        break;  // trailer fields carry nothing we use
                    }
                }
                break;
        }
    }
    return false;
}

bool HttpExchange::deliverBody(QByteArray bytes) {
    _body += bytes;
    if (!_streamed) {
        return true;
    }
    emit bodyAvailable();
    return !isFinished() && !_cancelled;
}

void HttpExchange::onDisconnected() {
    if (isFinished() || _cancelled) {
        return;
    }
    // Whatever arrived before the close still counts.
    onReadyRead();
    if (isFinished() || _cancelled) {
        return;
    }
    if (hasHead() && _framing == BodyFraming::UntilClose) {
        finish(Outcome::Answered);
    } else if (!_receivedAny && _connected) {
        fail(Outcome::Unreachable, QStringLiteral("the connection closed before any answer"),
             QAbstractSocket::RemoteHostClosedError);
    } else if (!_receivedAny) {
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
