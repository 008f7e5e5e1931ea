// A plain downloader that keeps the update screen buildable until the resuming one lands: one
// request, the body streamed to "<destination>.part", then the size and SHA-256 checks.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/release_downloader.h"

namespace quorvane::core {

// Picks the unit by powers of 1024 and rounds: 5767168 bytes give "5.5 MB", 1536 give 1.5 and so
// "2 KB", 1023 stay "1023 B".
QString _formatFileSize(std::int64_t bytes) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = 1024 * 1024;
    if (bytes >= kMega) {
        return QString::number(static_cast<double>(bytes) / kMega, 'f', 1) + QStringLiteral(" MB");
    }
    if (bytes < kKilo) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    return QString::number(std::llround(static_cast<double>(bytes) / kKilo)) +
           QStringLiteral(" KB");
}

// None while the total is unknown (zero or less), which also avoids a division by zero. The clamp
// covers a body longer than announced: 120 of 100 bytes gives 1.0, not 1.2.
std::optional<double> ReleaseDownloadProgress::fraction() const {
    if (totalBytes <= 0) {
        return std::nullopt;
    }
    return std::clamp(static_cast<double>(receivedBytes) / static_cast<double>(totalBytes), 0.0,
                      1.0);
}

// The base class is initialised first, so it copies the text before the message is moved into
// _message.
ReleaseDownloadException::ReleaseDownloadException(QString message)
    : std::runtime_error(message.toStdString()), _message(std::move(message)) {}

struct ReleaseDownloader::Private {};

ReleaseDownloader::ReleaseDownloader() : ReleaseDownloader(Options{}) {}

ReleaseDownloader::ReleaseDownloader(Options options) : _options(options) {}

ReleaseDownloader::~ReleaseDownloader() = default;

// Works on a side file that gets the final name only once size and digest agree, so a partial body
// never appears under `destination`.
QCoro::Task<QString> ReleaseDownloader::downloadAndVerify(ReleaseChannel channel,
                                                          QString destination,
                                                          ProgressHandler onProgress, QUrl uri) {
    const QString partialPath = destination + QStringLiteral(".part");
    QDir().mkpath(QFileInfo(partialPath).absolutePath());
    auto file = std::make_shared<QFile>(partialPath);
    // Truncate starts from an empty file: bytes left by a failed run are dropped, not resumed.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error(file->errorString().toStdString());
    }
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(uri);
    request.setTransferTimeout(static_cast<int>(_options.idleTimeout.count()));
    QNetworkReply* reply = network->get(request);
    auto written = std::make_shared<std::int64_t>(0);
    auto writeFailed = std::make_shared<QString>();
    const std::int64_t total = channel.sizeBytes;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [=] {
        // The body of an error answer stays out of the file; the status is judged again after the
        // await.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) {
            return;
        }
        const QByteArray piece = reply->readAll();
        if (file->write(piece) != piece.size()) {
            *writeFailed = file->errorString();
            // Aborting finishes the reply, which resumes the await below. The stored text is
            // tested first there, because the abort leaves an error of its own on the reply.
            reply->abort();
            return;
        }
        *written += piece.size();
        if (onProgress) {
            onProgress(ReleaseDownloadProgress{*written, total});
        }
    });
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // Closing flushes buffered bytes, so the size read from disk below is complete.
    file->close();
    if (!writeFailed->isEmpty()) {
        throw std::runtime_error(writeFailed->toStdString());
    }
    // A status of 0 means that no HTTP answer came, as after a failed connection; that case falls
    // to the network error below.
    if (status != 0 && (status < 200 || status > 299)) {
        QFile::remove(partialPath);
        throw ReleaseDownloadException(QStringLiteral("下载失败（%1）").arg(status));
    }
    if (error != QNetworkReply::NoError) {
        throw std::runtime_error(errorText.toStdString());
    }

    const std::int64_t length = QFileInfo(partialPath).size();
    // Without an announced size only the digest decides.
    if (total > 0 && length != total) {
        throw ReleaseDownloadException(QStringLiteral("安装包大小不一致，已下载 ") +
                                       _formatFileSize(length) + QStringLiteral("，应为 ") +
                                       _formatFileSize(total) + QStringLiteral("。"));
    }
    QFile check(partialPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!check.open(QIODevice::ReadOnly) || !hash.addData(&check)) {
        throw std::runtime_error(check.errorString().toStdString());
    }
    check.close();
    // An empty expected digest is refused like a wrong one. toHex gives lower-case digits, so the
    // expected text is lowered before the comparison.
    if (channel.sha256.isEmpty() ||
        QString::fromLatin1(hash.result().toHex()) != channel.sha256.toLower()) {
        QFile::remove(partialPath);
        throw ReleaseDownloadException(QStringLiteral("安装包校验失败，请重新下载。"));
    }
    // QFile::rename does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(destination);
    if (!QFile::rename(partialPath, destination)) {
        throw std::runtime_error("cannot move the download into place");
    }
    co_return destination;
}

}  // namespace quorvane::core
