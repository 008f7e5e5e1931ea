#include "core/release_downloader/file_digest.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>

#include <openssl/evp.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qcoro/qcorofuture.h>

namespace quorvane::core::detail {

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::runtime_error readFailure(const QFile& file) {
    return std::runtime_error(file.errorString().toStdString());
}

}  // namespace

// OpenSSL rather than QCryptographicHash: Qt's portable SHA-256 runs at half the speed of
// coreutils' sha256sum here, while OpenSSL uses the processor's SHA instructions, and hashing
// a large installer is time the user spends waiting.
QByteArray sha256HexOfFile(const QString& path, const std::atomic<bool>* stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw readFailure(file);
    }
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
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
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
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
