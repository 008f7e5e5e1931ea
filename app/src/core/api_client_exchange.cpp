#include "core/api_client_exchange.h"

#include <QNetworkAccessManager>

#include <utility>

namespace quorvane::core::detail {

namespace {

// Failures before any answer that mean "the service cannot be reached".
bool isUnreachable(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
            return true;
        default:
            return false;
    }
}

// Qt reports 4xx and 5xx statuses as errors from 200 up; they are answers like any other.
// ProtocolFailure (399) means the answer itself was broken.
bool isStatusReport(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProtocolFailure;
}

}  // namespace

HttpExchange::HttpExchange(StepLimits limits, bool streamed)
    : _limits(limits), _streamed(streamed) {
    for (QTimer* timer : {&_connectTimer, &_responseTimer, &_bodyTimer}) {
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] { onTimeout(timer); });
    }
    _connectTimer.setInterval(_limits.connect);
    _responseTimer.setInterval(_limits.response);
    _bodyTimer.setInterval(_limits.body);
}

HttpExchange::~HttpExchange() {
    cancel();
}

void HttpExchange::start(QNetworkRequest request, const QByteArray& method,
                         const std::optional<QByteArray>& body) {
    // A manager of its own: nothing is shared or kept alive between exchanges.
    _manager = std::make_unique<QNetworkAccessManager>();
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(0);

    _connectTimer.start();
    _reply = body ? _manager->sendCustomRequest(request, method, *body)
                  : _manager->sendCustomRequest(request, method);
    connect(_reply, &QNetworkReply::requestSent, this, [this] {
        if (_connectTimer.isActive()) {
            _connectTimer.stop();
            _responseTimer.start();
        }
    });
    connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(_reply, &QNetworkReply::readyRead, this, [this] {
        if (_streamed && _headDelivered && !isFinished()) {
            emit bodyAvailable();
        }
    });
    connect(_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
}

void HttpExchange::cancel() {
    _cancelled = true;
    closeNetwork();
}

QByteArray HttpExchange::readAvailable() {
    QByteArray out = std::exchange(_body, {});
    if (_reply && !isFinished()) {
        out += _reply->readAll();
    }
    return out;
}

void HttpExchange::onMetaData() {
    if (hasHead() || isFinished() || !_reply) {
        return;
    }
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return;
    }
    _status = status.toInt();
    _connectTimer.stop();
    _responseTimer.stop();
    if (!_streamed) {
        _bodyTimer.start();
    }
    if (_streamed) {
        // Qt is still inside its own handling of the head here (it may flag an error status
        // right after this signal), so receivers hear of it from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_cancelled) {
                    return;
                }
                _headDelivered = true;
                emit headReceived();
                if (!_cancelled && _reply && _reply->bytesAvailable() > 0) {
                    emit bodyAvailable();
                }
            },
            Qt::QueuedConnection);
    }
}

void HttpExchange::onFinished() {
    if (isFinished() || !_reply) {
        return;
    }
    onMetaData();
    if (isFinished() || !_reply) {
        return;  // a receiver of headReceived ended the exchange
    }
    const QNetworkReply::NetworkError error = _reply->error();
    _errorCode = static_cast<int>(error);
    _errorString = _reply->errorString();
    if (error == QNetworkReply::NoError || (hasHead() && isStatusReport(error))) {
        finish(Outcome::Answered);
    } else if (error == QNetworkReply::TimeoutError) {
        finish(Outcome::TimedOut);
    } else if (!hasHead() && isUnreachable(error)) {
        finish(Outcome::Unreachable);
    } else {
        finish(Outcome::Failed);
    }
}

void HttpExchange::onTimeout(QTimer* which) {
    if (isFinished()) {
        return;
    }
    _errorString = which == &_connectTimer    ? QStringLiteral("connect timed out")
                   : which == &_responseTimer ? QStringLiteral("no answer in time")
                                              : QStringLiteral("body not complete in time");
    finish(Outcome::TimedOut);
}

void HttpExchange::finish(Outcome outcome) {
    _outcome = outcome;
    if (outcome == Outcome::Answered && _reply) {
        _body += _reply->readAll();
    }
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
    if (_reply) {
        disconnect(_reply, nullptr, this, nullptr);
        // A reply that already carries an error (a refused status) is ending on its own, and
        // aborting it again only trips Qt's warning; the manager's deletion drops it.
        if (_reply->isRunning() && _reply->error() == QNetworkReply::NoError) {
            _reply->abort();
        }
    }
    _reply = nullptr;
    if (_manager) {
        // The manager owns the reply, and this may run inside one of the reply's signals, so
        // the objects go at the next turn of the event loop; the connection is dropped now.
        _manager->clearConnectionCache();
        _manager.release()->deleteLater();
    }
}

}  // namespace quorvane::core::detail
