#include "core/release_downloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "core/api_client/exchange.h"
#include "core/errors.h"
#include "core/failure_texts.h"
#include "core/release_downloader/file_digest.h"

namespace quorvane::core {

QString _formatFileSize(std::int64_t bytes) {
    if (bytes >= 1024 * 1024) {
        return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
               QStringLiteral(" MB");
    }
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    return QString::number(std::llround(static_cast<double>(bytes) / 1024.0)) +
           QStringLiteral(" KB");
}

std::optional<double> ReleaseDownloadProgress::fraction() const {
    if (totalBytes <= 0) {
        return std::nullopt;
    }
    return std::clamp(static_cast<double>(receivedBytes) / static_cast<double>(totalBytes), 0.0,
                      1.0);
}

ReleaseDownloadException::ReleaseDownloadException(QString message)
    : std::runtime_error(message.toStdString()), _message(std::move(message)) {}

namespace {

const QString kRangeRefused = QStringLiteral("服务器拒绝断点续传，请重新下载。");
const QString kDigestMismatch = QStringLiteral("安装包校验失败，请重新下载。");
const QString kAlreadyDownloading = QStringLiteral("该安装包正在下载中，请稍后再试。");
const QString kTooManyRedirects = QStringLiteral("下载地址重定向次数过多，请稍后重试。");
const QString kRedirectRefused = QStringLiteral("下载地址被重定向到不安全的地址，已停止下载。");

// How many times one request may be sent elsewhere before the chain counts as a loop.
constexpr int kMaxRedirects = 5;

QString downloadFailed(int status) {
    return QStringLiteral("下载失败（") + QString::number(status) + QStringLiteral("）");
}

QString sizeMismatch(std::int64_t actual, std::int64_t expected) {
    return QStringLiteral("安装包大小不一致，已下载 ") + _formatFileSize(actual) +
           QStringLiteral("，应为 ") + _formatFileSize(expected) + QStringLiteral("。");
}

// How much the socket may buffer ahead of the disk; the kernel's own buffer comes on top.
constexpr qint64 kSocketReadBuffer = 1024 * 1024;

// A finished transfer whose file has the wrong size: worth another attempt, which resumes it.
class _IncompleteDownloadException : public std::runtime_error {
public:
    explicit _IncompleteDownloadException(QString message)
        : std::runtime_error(message.toStdString()), _message(std::move(message)) {}

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

// The downloader was destroyed while its download ran.
class DownloadAbandoned : public std::runtime_error {
public:
    DownloadAbandoned() : std::runtime_error("the download was abandoned") {}
};

// What a running download shares with its downloader. `abandoned` is also read by the thread
// that hashes the file.
struct DownloadState {
    std::atomic<bool> abandoned{false};
    QPointer<detail::HttpExchange> exchange;
};

// The partial files this process is downloading into. Two downloads into one partial file would
// interleave their writes, and one could move the checked file away while the other still
// appends to it.
class PartialFileClaim {
public:
    explicit PartialFileClaim(const QString& partial) : _key(keyOf(partial)) {
        const QMutexLocker lock(&mutex());
        _held = !claimed().contains(_key);
        if (_held) {
            claimed().insert(_key);
        }
    }
    ~PartialFileClaim() {
        if (_held) {
            const QMutexLocker lock(&mutex());
            claimed().remove(_key);
        }
    }
    PartialFileClaim(const PartialFileClaim&) = delete;
    PartialFileClaim& operator=(const PartialFileClaim&) = delete;

    bool held() const { return _held; }

private:
    // The file's path through the real folder, so two spellings of one folder meet. Folded to
    // lower case because Windows names are; on Linux two names that differ only in case then
    // cannot be downloaded at the same time, which no real download folder holds.
    static QString keyOf(const QString& partial) {
        const QFileInfo info(partial);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return ((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                info.fileName())
            .toLower();
    }
    static QSet<QString>& claimed() {
        static QSet<QString> files;
        return files;
    }
    static QMutex& mutex() {
        static QMutex lock;
        return lock;
    }

    QString _key;
    bool _held = false;
};

}  // namespace

struct ReleaseDownloader::Private : DownloadState {};

namespace {

// Everything one call works with, owned by its frame, so nothing reaches back into the
// downloader once the call has started.
struct Job {
    ReleaseChannel channel;
    QString destination;
    QString partial;
    QUrl uri;
    ReleaseDownloader::Options options;
    ReleaseDownloader::ProgressHandler onProgress;
    std::shared_ptr<DownloadState> state;

    void report(std::int64_t received) const {
        if (onProgress && !state->abandoned) {
            onProgress(ReleaseDownloadProgress{received, channel.sizeBytes});
        }
    }
    void checkAlive() const {
        if (state->abandoned) {
            throw DownloadAbandoned();
        }
    }
};

std::int64_t fileLength(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

void moveIntoPlace(const QString& partial, const QString& destination) {
    if (QFile::exists(destination)) {
        QFile old(destination);
        if (!old.remove()) {
            throw FileError(old.errorString().toStdString());
        }
    }
    QFile file(partial);
    if (!file.rename(destination)) {
        throw FileError(file.errorString().toStdString());
    }
}

QCoro::Task<void> _verify(const Job& job, const QString& path) {
    const std::int64_t length = fileLength(path);
    if (job.channel.sizeBytes > 0 && length != job.channel.sizeBytes) {
        throw _IncompleteDownloadException(sizeMismatch(length, job.channel.sizeBytes));
    }
    // Without a digest there is nothing to prove the file is the release, so it is refused
    // like a wrong one; hashing it first would not change the outcome.
    if (job.channel.sha256.isEmpty()) {
        throw ReleaseDownloadException(kDigestMismatch);
    }
    // Hashing a large file takes a while; a download given up meanwhile stops it.
    auto hashing = detail::sha256HexOfFileAsync(
        path, std::shared_ptr<const std::atomic<bool>>(job.state, &job.state->abandoned));
    const QByteArray digest = co_await std::move(hashing);
    job.checkAlive();
    if (QString::fromLatin1(digest) != job.channel.sha256.toLower()) {
        throw ReleaseDownloadException(kDigestMismatch);
    }
}

QCoro::Task<bool> _promoteVerifiedPartial(const Job& job) {
    if (!QFile::exists(job.partial) || job.channel.sizeBytes <= 0 ||
        fileLength(job.partial) != job.channel.sizeBytes) {
        co_return false;
    }
    try {
        auto verifying = _verify(job, job.partial);
        co_await std::move(verifying);
    } catch (const ReleaseDownloadException&) {
        QFile::remove(job.partial);
        co_return false;
    }
    moveIntoPlace(job.partial, job.destination);
    co_return true;
}

// An installer that an earlier call verified and put in place is this release already, whoever
// was waiting for it then (a card the user had left): its digest decides, so it is used without
// a byte sent. A file of another release or a damaged one is not, and the download goes on as
// if it were not there; the verified file replaces it.
QCoro::Task<bool> _verifiedDestination(const Job& job) {
    if (!QFileInfo(job.destination).isFile()) {
        co_return false;
    }
    try {
        auto verifying = _verify(job, job.destination);
        co_await std::move(verifying);
    } catch (const DownloadAbandoned&) {
        throw;
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

// The statuses that name one other place for the file; 300 offers a choice and 304 answers a
// question this client never asks.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A download may go from http to https but never back: the file's digest is checked either way,
// but a plain connection would tell anyone on the way what is being fetched and let them stall
// it, and a download that started out secure is expected to stay so.
bool mayFollow(const QUrl& from, const QUrl& to) {
    const QString scheme = to.scheme();
    if (!to.isValid() || to.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    return from.scheme() != QLatin1String("https") || scheme == QLatin1String("https");
}

// What one request of a transfer ended with.
struct Hop {
    // Where the server sent the download instead; none once the body is in the file.
    std::optional<QUrl> redirect;
    // Bytes in the partial file afterwards.
    std::int64_t offset = 0;
};

// One request for `target`, asking for the bytes from `offset` on when there are some.
QCoro::Task<Hop> _fetch(const Job& job, QUrl target, std::int64_t offset) {
    detail::HttpExchange exchange(
        {job.options.requestTimeout, job.options.requestTimeout, job.options.idleTimeout}, true);
    exchange.setBodyIdleLimit(job.options.idleTimeout);
    exchange.setReadBufferSize(kSocketReadBuffer);
    job.state->exchange = &exchange;

    QFile file(job.partial);
    std::exception_ptr failure;
    std::optional<QUrl> redirect;
    const auto stop = [&](std::exception_ptr error) {
        failure = std::move(error);
        exchange.abort(QStringLiteral("the download was stopped"));
    };
    QObject::connect(&exchange, &detail::HttpExchange::headReceived, &exchange, [&] {
        const int status = exchange.status().value_or(0);
        if (isRedirect(status)) {
            // Release hosts answer with the address of their storage; the body of the redirect
            // is a note for people and never touches the file.
            const QUrl location =
                QUrl::fromEncoded(exchange.header("location").value_or(QByteArray()).trimmed());
            if (location.isEmpty() || !location.isValid()) {
                stop(std::make_exception_ptr(ReleaseDownloadException(downloadFailed(status))));
                return;
            }
            redirect = target.resolved(location);
            exchange.abort(QStringLiteral("redirected"));
            return;
        }
        if (status == 416) {
            QFile::remove(job.partial);
            stop(std::make_exception_ptr(ReleaseDownloadException(kRangeRefused)));
            return;
        }
        if (status < 200 || status > 299) {
            stop(std::make_exception_ptr(ReleaseDownloadException(downloadFailed(status))));
            return;
        }
        if (offset > 0 && status != 206) {
            // The server ignored the range and sends the whole file: start over.
            QFile::remove(job.partial);
            offset = 0;
        }
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                         (offset > 0 ? QIODevice::Append : QIODevice::Truncate);
        if (!file.open(mode)) {
            stop(std::make_exception_ptr(FileError(file.errorString().toStdString())));
        }
    });
    exchange.setBodySink([&](std::string_view piece) {
        const auto size = static_cast<qint64>(piece.size());
        const qint64 written = file.write(piece.data(), size);
        if (written != size) {
            // A short write without an error code still means the file is not what was sent.
            stop(std::make_exception_ptr(FileError(file.error() != QFileDevice::NoError
                                                       ? file.errorString().toStdString()
                                                       : "the file took only part of the "
                                                         "data")));
            return true;
        }
        offset += written;
        job.report(offset);
        return true;
    });

    detail::HeaderList headers;
    if (offset > 0) {
        headers.append({"range", "bytes=" + QByteArray::number(offset) + '-'});
    }
    exchange.start(target, "GET", headers, std::nullopt);
    if (!exchange.isFinished()) {
        auto finishing = qCoro(&exchange, &detail::HttpExchange::finished);
        co_await std::move(finishing);
    }
    file.close();
    job.checkAlive();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (redirect) {
        co_return Hop{redirect, offset};
    }
    switch (exchange.outcome()) {
        case detail::HttpExchange::Outcome::Answered:
            co_return Hop{std::nullopt, offset};
        case detail::HttpExchange::Outcome::Pending:
        case detail::HttpExchange::Outcome::TimedOut:
            throw TimeoutError(exchange.errorString());
        case detail::HttpExchange::Outcome::Unreachable:
        case detail::HttpExchange::Outcome::Failed:
        case detail::HttpExchange::Outcome::TooLarge:
            break;
    }
    throw TransportError(exchange.errorString(), exchange.errorCode());
}

QCoro::Task<void> _downloadAttempt(const Job& job) {
    std::int64_t offset = fileLength(job.partial);
    if (job.channel.sizeBytes > 0 && job.channel.sizeBytes < offset) {
        QFile::remove(job.partial);
        offset = 0;
    }
    const QString scheme = job.uri.scheme();
    if (!job.uri.isValid() || job.uri.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw TransportError(QStringLiteral("unsupported download address"));
    }
    // Every attempt starts at the published address: the places it sends the download to are
    // often signed for a short while only.
    QUrl target = job.uri;
    for (int redirects = 0;; ++redirects) {
        auto fetching = _fetch(job, target, offset);
        const Hop hop = co_await std::move(fetching);
        offset = hop.offset;
        if (!hop.redirect) {
            co_return;
        }
        if (redirects == kMaxRedirects) {
            throw ReleaseDownloadException(kTooManyRedirects);
        }
        if (!mayFollow(target, *hop.redirect)) {
            throw ReleaseDownloadException(kRedirectRefused);
        }
        target = *hop.redirect;
    }
}

}  // namespace

ReleaseDownloader::ReleaseDownloader() : ReleaseDownloader(Options{}) {}

ReleaseDownloader::ReleaseDownloader(Options options)
    : _options(options), _private(std::make_shared<Private>()) {}

ReleaseDownloader::~ReleaseDownloader() {
    _private->abandoned = true;
    if (_private->exchange) {
        _private->exchange->abort(QStringLiteral("the download was abandoned"));
    }
}

QCoro::Task<QString> ReleaseDownloader::downloadAndVerify(ReleaseChannel channel,
                                                          QString destination,
                                                          ProgressHandler onProgress, QUrl uri) {
    const Job job{std::move(channel),
                  destination,
                  destination + QStringLiteral(".part"),
                  std::move(uri),
                  _options,
                  std::move(onProgress),
                  _private};
    const QString folder = QFileInfo(job.partial).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw FileError("cannot create the folder " + folder.toStdString());
    }
    // Held until this call ends, whichever way; another call for the same file meanwhile is
    // refused before it touches anything.
    const PartialFileClaim claim(job.partial);
    if (!claim.held()) {
        throw ReleaseDownloadException(kAlreadyDownloading);
    }
    auto checkingDestination = _verifiedDestination(job);
    const bool inPlace = co_await std::move(checkingDestination);
    job.checkAlive();
    if (inPlace) {
        job.report(fileLength(destination));
        co_return destination;
    }
    const int attempts = std::max(1, job.options.maxAttempts);
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= attempts;
        try {
            auto promoting = _promoteVerifiedPartial(job);
            const bool promoted = co_await std::move(promoting);
            job.checkAlive();
            if (promoted) {
                job.report(job.channel.sizeBytes);
                co_return destination;
            }
            auto transfer = _downloadAttempt(job);
            co_await std::move(transfer);
            job.checkAlive();
            auto verifying = _verify(job, job.partial);
            co_await std::move(verifying);
            job.checkAlive();
            moveIntoPlace(job.partial, destination);
            co_return destination;
        } catch (const _IncompleteDownloadException& incomplete) {
            if (last || job.state->abandoned) {
                throw ReleaseDownloadException(incomplete.message());
            }
        } catch (const ReleaseDownloadException&) {
            QFile::remove(job.partial);
            throw;
        } catch (...) {
            if (last || job.state->abandoned) {
                throw;
            }
        }
    }
}

}  // namespace quorvane::core
