#include <QPointer>
#include <QTimer>

#include "core/api_client.h"
#include "core/api_client/event_lines.h"
#include "core/api_client/exchange.h"
#include "core/api_client/texts.h"
#include "core/errors.h"

namespace quorvane::core {

// Runs one subscription. Owned by AnnouncementStream::Private and deleted from the event loop,
// so it stays valid while a listener's callback cancels or destroys the stream.
class AnnouncementStreamWorker : public QObject {
public:
    AnnouncementStreamWorker(QString baseUrl, std::optional<AuthSession> session,
                             detail::StepLimits limits)
        : _baseUrl(std::move(baseUrl)), _session(std::move(session)), _limits(limits) {}

    void listen(AnnouncementStream::EventHandler onEvent, AnnouncementStream::ErrorHandler onError,
                AnnouncementStream::DoneHandler onDone) {
        if (_listening || _closed) {
            throw StateError(QStringLiteral("Stream has already been listened to."));
        }
        _listening = true;
        _onEvent = std::move(onEvent);
        _onError = std::move(onError);
        _onDone = std::move(onDone);

        const QUrl url = detail::serviceUrl(_baseUrl, QStringLiteral("/announcements/stream"));
        if (!url.isValid()) {
            // Reported from the event loop like every other outcome, never from inside listen.
            QTimer::singleShot(0, this, [this] {
                fail(std::make_exception_ptr(ApiException(texts::kFormatFailure)));
            });
            return;
        }
        detail::HeaderList headers{{"accept", "text/event-stream"}};
        if (_session) {
            const QByteArray token = _session->accessToken.toUtf8();
            if (!detail::isSafeHeaderValue(token)) {
                QTimer::singleShot(0, this, [this] {
                    fail(std::make_exception_ptr(ApiException(texts::kFormatFailure)));
                });
                return;
            }
            headers.append({"authorization", "Bearer " + token});
        }

        _exchange = new detail::HttpExchange(_limits, true);
        _exchange->setParent(this);
        connect(_exchange, &detail::HttpExchange::headReceived, this, [this] { onHead(); });
        connect(_exchange, &detail::HttpExchange::bodyAvailable, this,
                [this] { consume(_exchange->readAvailable()); });
        connect(_exchange, &detail::HttpExchange::finished, this, [this] { onFinished(); });
        _exchange->start(url, "GET", headers, std::nullopt);
    }

    void shutdown() {
        _closed = true;
        if (_exchange) {
            _exchange->cancel();
        }
    }

    bool isListening() const { return _listening && !_closed; }
    bool isClosed() const { return _closed; }

private:
    void onHead() {
        const int status = _exchange->status().value_or(0);
        if (status < 200 || status > 299) {
            fail(std::make_exception_ptr(ApiException(texts::streamRefused(status))));
        }
    }

    void onFinished() {
        if (_closed) {
            return;
        }
        switch (_exchange->outcome()) {
            case detail::HttpExchange::Outcome::Pending:
            case detail::HttpExchange::Outcome::TimedOut:
                fail(std::make_exception_ptr(ApiException(texts::kStreamTimedOut)));
                return;
            case detail::HttpExchange::Outcome::Unreachable:
                fail(std::make_exception_ptr(ApiException(texts::kStreamConnectionFailed)));
                return;
            case detail::HttpExchange::Outcome::Failed:
                fail(std::make_exception_ptr(
                    TransportError(_exchange->errorString(), _exchange->errorCode())));
                return;
            case detail::HttpExchange::Outcome::TooLarge:
                fail(std::make_exception_ptr(ApiException(texts::kFormatFailure)));
                return;
            case detail::HttpExchange::Outcome::Answered:
                break;
        }
        consume(_exchange->readAvailable());
        if (_closed) {
            return;
        }
        QStringList lines;
        if (!_splitter.finish(lines)) {
            fail(std::make_exception_ptr(DecodingError(QStringLiteral("malformed UTF-8"))));
            return;
        }
        if (!handleLines(lines)) {
            return;
        }
        _closed = true;
        if (_onDone) {
            _onDone();
        }
    }

    void consume(const QByteArray& bytes) {
        if (_closed || bytes.isEmpty()) {
            return;
        }
        QStringList lines;
        if (!_splitter.feed(bytes, lines)) {
            fail(_splitter.lineTooLong()
                     ? std::make_exception_ptr(ApiException(texts::kFormatFailure))
                     : std::make_exception_ptr(DecodingError(QStringLiteral("malformed UTF-8"))));
            return;
        }
        handleLines(lines);
    }

    bool handleLines(const QStringList& lines) {
        for (const QString& line : lines) {
            if (!handleLine(line)) {
                return false;
            }
        }
        return true;
    }

    // Returns false once the subscription has ended (by an error or by the listener).
    bool handleLine(const QString& line) {
        std::optional<QList<AnnouncementRecord>> announcements;
        try {
            announcements = detail::decodeAnnouncementEvent(line);
        } catch (...) {
            fail(std::current_exception());
            return false;
        }
        if (!announcements) {
            return true;
        }
        const QPointer<AnnouncementStreamWorker> self(this);
        if (_onEvent) {
            _onEvent(*announcements);
        }
        return self && !_closed;
    }

    void fail(std::exception_ptr error) {
        if (_closed) {
            return;
        }
        shutdown();
        if (_onError) {
            _onError(std::move(error));
        }
    }

    QString _baseUrl;
    std::optional<AuthSession> _session;
    detail::StepLimits _limits;
    AnnouncementStream::EventHandler _onEvent;
    AnnouncementStream::ErrorHandler _onError;
    AnnouncementStream::DoneHandler _onDone;
    QPointer<detail::HttpExchange> _exchange;
    detail::EventLineSplitter _splitter;
    bool _listening = false;
    bool _closed = false;
};

struct AnnouncementStream::Private {
    QPointer<AnnouncementStreamWorker> worker;

    ~Private() {
        if (worker) {
            worker->shutdown();
            worker->deleteLater();
        }
    }
};

AnnouncementStream::AnnouncementStream(std::unique_ptr<Private> d) : d(std::move(d)) {}

AnnouncementStream::~AnnouncementStream() = default;

void AnnouncementStream::listen(EventHandler onEvent, ErrorHandler onError, DoneHandler onDone) {
    d->worker->listen(std::move(onEvent), std::move(onError), std::move(onDone));
}

void AnnouncementStream::cancel() {
    if (d->worker) {
        d->worker->shutdown();
    }
}

bool AnnouncementStream::isListening() const {
    return d->worker && d->worker->isListening();
}

bool AnnouncementStream::isClosed() const {
    return !d->worker || d->worker->isClosed();
}

std::unique_ptr<AnnouncementStream> ApiClient::announcementStream(
    std::optional<AuthSession> session) const {
    auto d = std::make_unique<AnnouncementStream::Private>();
    d->worker = new AnnouncementStreamWorker(_baseUrl, std::move(session),
                                             {_connectTimeout, _responseTimeout, _bodyTimeout});
    return std::unique_ptr<AnnouncementStream>(new AnnouncementStream(std::move(d)));
}

}  // namespace quorvane::core
