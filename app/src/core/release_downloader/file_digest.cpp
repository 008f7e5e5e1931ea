#include "core/release_downloader/file_digest.h"

#include <QFile>

#include <stdexcept>
#include <vector>

#include "core/failure_texts.h"
#include "core/release_downloader/on_thread.h"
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
    return sha256HexOfReader(
        [&file](char* buffer, std::int64_t size) {
            const qint64 got = file.read(buffer, size);
            if (got < 0) {
                throw readFailure(file);
            }
            return static_cast<std::int64_t>(got);
        },
        stop);
}

QByteArray sha256HexOfReader(const std::function<std::int64_t(char*, std::int64_t)>& read,
                             const std::atomic<bool>* stop) {
    Sha256 digest;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        if (stop != nullptr && stop->load()) {
            throw std::runtime_error("the digest was no longer wanted");
        }
        const std::int64_t got = read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        if (got == 0) {
            break;
        }
        digest.update(buffer.data(), static_cast<std::size_t>(got));
    }
    return digest.finish().toHex();
}

QCoro::Task<QByteArray> sha256HexOfFileAsync(QString path,
                                             std::shared_ptr<const std::atomic<bool>> stop) {
    std::function<QByteArray()> work = [path, stop] { return sha256HexOfFile(path, stop.get()); };
    // Awaited as a named task: GCC 12 destroys temporaries of a co_await expression twice.
    auto hashing = runOnOwnThread<QByteArray>(std::move(work));
    co_return co_await std::move(hashing);
}

}  // namespace quorvane::core::detail
