#include "core/release_downloader/file_digest.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorofuture.h>

#include "core/failure_texts.h"
#include "core/release_downloader/sha256.h"

namespace quorvane::core::detail {

namespace {

FileError readFailure(const QFile& file) {
    return FileError(file.errorString().toStdString());
}

}  // namespace

// Through the platform's own SHA-256 (OpenSSL here, Windows CNG there) rather than
// QCryptographicHash, whose portable code runs at half the speed of coreutils' sha256sum: hashing a
// large installer is time the user spends waiting.
QByteArray sha256HexOfFile(const QString& path, const std::atomic<bool>* stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw readFailure(file);
    }
    Sha256 digest;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        if (stop != nullptr && stop->load()) {
            throw std::runtime_error("the digest was no longer wanted");
        }
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            throw readFailure(file);
        }
        if (got == 0) {
            break;
        }
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    }
    return digest.finish().toHex();
}

QCoro::Task<QByteArray> sha256HexOfFileAsync(QString path,
                                             std::shared_ptr<const std::atomic<bool>> stop) {
    // The promise is shared with the thread; the thread object is joined before this ends.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    std::unique_ptr<QThread> thread(QThread::create([promise, path, stop] {
        promise->start();
        try {
            promise->addResult(sha256HexOfFile(path, stop.get()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }));
    thread->start();
    QByteArray digest;
    std::exception_ptr failure;
    try {
        auto waiting = qCoro(future).waitForFinished();
        digest = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The thread may still be on its way out after finishing the promise.
    thread->wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return digest;
}

}  // namespace quorvane::core::detail
