#pragma once

// A downloaded installer held open from its last check to its start, so the bytes that were
// hashed and whose signature was checked are the bytes that run. Private to the update flow.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>

#include "core/release_downloader/installer_signature.h"

namespace quorvane::core {

class InstallerFile {
public:
    // Opens `path` for reading. On Windows it is shared with readers only, so no one can write,
    // rename or delete the file while it is held, and a link in its place is refused. Throws
    // FileError with the system's reason.
    explicit InstallerFile(const QString& path);
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    const QString& path() const { return _path; }
    // The SHA-256 of the whole content read through the held handle, as 64 lower-case
    // hexadecimal digits. Blocking; throws FileError.
    QByteArray sha256Hex(const std::atomic<bool>* stop = nullptr);
    // The content's Authenticode signature, checked through the held handle (Windows;
    // Unchecked elsewhere). Blocking: the system may read the whole file.
    SignatureReport signature();

private:
    struct Handle;
    QString _path;
    std::unique_ptr<Handle> _handle;
};

// Opens the installer and, on a thread of its own, hashes it through that one handle and checks
// its signature: fails with ReleaseDownloadException "安装包校验失败，请重新下载。" when the digest
// differs from `sha256`, or with the refusal of installerSignatureRefusal when a publisher is
// expected and the signature does not show it. The returned file stays held until it is
// destroyed: start the installer before that.
QCoro::Task<std::shared_ptr<InstallerFile>> holdCheckedInstaller(QString path, QString sha256,
                                                                 QString expectedPublisher);

}  // namespace quorvane::core
