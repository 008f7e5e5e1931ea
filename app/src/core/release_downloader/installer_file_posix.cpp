// Linux: the download folder is the user's own (0700), which keeps others from the file; the
// handle only makes the hash read the file that is then started by its path.
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/failure_texts.h"
#include "core/release_downloader/file_digest.h"
#include "core/release_downloader/installer_file.h"

namespace quorvane::core {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw FileError(what + ": " + std::strerror(errno));
}

}  // namespace

struct InstallerFile::Handle {
    int fd = -1;
};

InstallerFile::InstallerFile(const QString& path)
    : _path(path), _handle(std::make_unique<Handle>()) {
    // O_NOFOLLOW: a link planted in the file's place is refused, not followed.
    _handle->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (_handle->fd < 0) {
        fail("cannot open " + path.toStdString());
    }
}

InstallerFile::~InstallerFile() {
    ::close(_handle->fd);
}

QByteArray InstallerFile::sha256Hex(const std::atomic<bool>* stop) {
    if (::lseek(_handle->fd, 0, SEEK_SET) != 0) {
        fail("cannot read " + _path.toStdString());
    }
    return detail::sha256HexOfReader(
        [this](char* buffer, std::int64_t size) {
            for (;;) {
                const ssize_t got = ::read(_handle->fd, buffer, static_cast<std::size_t>(size));
                if (got >= 0) {
                    return static_cast<std::int64_t>(got);
                }
                if (errno != EINTR) {
                    fail("cannot read " + _path.toStdString());
                }
            }
        },
        stop);
}

SignatureReport InstallerFile::signature() {
    return {};
}

}  // namespace quorvane::core
