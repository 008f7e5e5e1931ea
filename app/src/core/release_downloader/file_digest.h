#pragma once

// The SHA-256 digest of a file, read as a stream through one fixed buffer. Private to the
// release downloader (and its benchmark).

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane::core::detail {

// 64 lower-case hexadecimal digits. Blocking; throws std::runtime_error with the system's
// reason when the file cannot be read, or as soon as `stop` is set.
QByteArray sha256HexOfFile(const QString& path, const std::atomic<bool>* stop = nullptr);

// The same over any reader: `read` fills up to `size` bytes of the buffer and answers how many,
// 0 at the end; it throws on a failure.
QByteArray sha256HexOfReader(const std::function<std::int64_t(char*, std::int64_t)>& read,
                             const std::atomic<bool>* stop = nullptr);

// The same, read on a thread of its own so the event thread stays free while a large
// installer is hashed. Setting `stop` ends the reading early (the result is then a failure).
QCoro::Task<QByteArray> sha256HexOfFileAsync(QString path,
                                             std::shared_ptr<const std::atomic<bool>> stop = {});

}  // namespace quorvane::core::detail
