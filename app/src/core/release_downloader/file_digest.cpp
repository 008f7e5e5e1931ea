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

#include "core/release_downloader/sha256.h"

namespace quorvane::core::detail {

namespace {

std::runtime_error readFailure(const QFile& file) {
    return std::runtime_error(file.errorString().toStdString());
}

}  // namespace

QByteArray sha256HexOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw readFailure(file);
    }
    Sha256 digest;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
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

QCoro::Task<QByteArray> sha256HexOfFileAsync(QString path) {
    // The promise is shared with the thread; the thread object is joined before this ends.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    std::unique_ptr<QThread> thread(QThread::create([promise, path] {
        promise->start();
        try {
            promise->addResult(sha256HexOfFile(path));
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
