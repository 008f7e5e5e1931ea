#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/models.h"

namespace quorvane::core {

// "5.0 MB" from 1 048 576 bytes up (one decimal), "1023 B" below 1024, whole kilobytes rounded
// half away from zero in between ("1024 KB" for 1 048 575 bytes).
QString _formatFileSize(std::int64_t bytes);

// One progress report of a download.
struct ReleaseDownloadProgress {
    // Bytes in the partial file so far, counting those kept from an earlier attempt.
    std::int64_t receivedBytes = 0;
    // The channel's expected size; 0 or less when unknown.
    std::int64_t totalBytes = 0;

    // receivedBytes / totalBytes clamped to 0..1, or none when the size is unknown.
    std::optional<double> fraction() const;
};

// A download that must not be retried; `message` is the text shown to the user.
class ReleaseDownloadException : public std::runtime_error {
public:
    explicit ReleaseDownloadException(QString message);

    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

// Fetches one installer into a local file, resuming from "<destination>.part", retrying failed
// attempts, and only handing the file over once its size and SHA-256 digest match the channel.
// Follows up to five redirects (301, 302, 303, 307, 308) with the same range, but never from
// https to anything else. One downloader serves one call of downloadAndVerify.
class ReleaseDownloader {
public:
    struct Options {
        int maxAttempts = 8;
        // Limit for opening the request, and again for receiving the response head.
        std::chrono::milliseconds requestTimeout{15000};
        // Longest silence allowed between two pieces of the body.
        std::chrono::milliseconds idleTimeout{30000};
    };
    using ProgressHandler = std::function<void(const ReleaseDownloadProgress&)>;

    // Two constructors rather than a `= {}` default: a nested struct with member initialisers
    // cannot be a default argument inside its own class.
    ReleaseDownloader();
    explicit ReleaseDownloader(Options options);
    ~ReleaseDownloader();
    ReleaseDownloader(const ReleaseDownloader&) = delete;
    ReleaseDownloader& operator=(const ReleaseDownloader&) = delete;

    // Returns `destination` once it holds the verified content; one that holds it already
    // (size and digest match) is returned without a request. Fails with
    // ReleaseDownloadException, or, when attempts run out on another failure (network,
    // time-out, file system), with that last failure (a std::exception whose what() is the
    // system's reason: TransportError, TimeoutError, FileError).
    QCoro::Task<QString> downloadAndVerify(ReleaseChannel channel, QString destination,
                                           ProgressHandler onProgress, QUrl uri);

private:
    struct Private;
    Options _options;
    // Shared with a running download, which may outlive this object: it then ends at its next
    // step without reporting anything more.
    std::shared_ptr<Private> _private;
};

}  // namespace quorvane::core
