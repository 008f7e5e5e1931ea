/*
 * Keeps a random key in a file that only its owner may access. loadOrCreateKey first tries
 * readKey, which returns an empty array for a missing file or one of the wrong size and throws on
 * other failures. An empty result leads to createKey, which writes a complete temporary file
 * before giving it the final name, so a reader of that name doesn't meet a half-written key.
 */
#include "engine/platform/linux/key_file_key_source.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "engine/platform/data_protection.h"

namespace quorvane::platform {

namespace {

// Owns a descriptor and closes it on every way out of a scope, including a throw. Copying is
// deleted because two owners would close the same number twice. A negative value from a failed
// open is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    int get() const { return _fd; }

private:
    int _fd;
};

[[noreturn]] void failErrno(const std::string& what) {
    throw DataProtectionError(what + ": " + std::strerror(errno));
}

// The key when the file holds a usable one, an empty array when it holds something else.
QByteArray readKey(const QByteArray& path) {
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
    Fd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        failErrno("cannot open the key file " + path.toStdString());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        failErrno("cannot inspect the key file " + path.toStdString());
    }
    // Checked on the open descriptor, not the path, so the answer concerns the very file that is
    // read below.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        throw DataProtectionError("the key file " + path.toStdString() +
                                  " is not a file of this user");
    }
    // Someone widened the permissions: narrow them again before trusting the file further.
    if ((info.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        failErrno("cannot restrict the key file " + path.toStdString());
    }
    // One byte larger than a key, so a file that is too long gives a total of kKeySize + 1 and is
    // rejected instead of being cut to fit.
    QByteArray key(KeySource::kKeySize + 1, '\0');
    qsizetype total = 0;
    while (total < key.size()) {
        const ssize_t got = ::read(fd.get(), key.data() + total, key.size() - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failErrno("cannot read the key file " + path.toStdString());
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    if (total != KeySource::kKeySize) {
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        return {};
    }
    key.truncate(KeySource::kKeySize);
    return key;
}

// Writes a fresh key to a private temporary file and moves it into place. With replace unset
// an existing file wins (another process made the key first), and its key is used.
QByteArray createKey(const QByteArray& path, bool replace) {
    QByteArray key(KeySource::kKeySize, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));

    // Lies beside the target, which keeps both names on one file system, as rename and link
    // require. mkostemp replaces the X characters in place.
    QByteArray temporary = path + ".XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        failErrno("cannot create the key file " + path.toStdString());
    }
    auto discard = [&] { ::unlink(temporary.constData()); };
    if (::fchmod(fd.get(), 0600) != 0) {
        discard();
        failErrno("cannot restrict the key file " + path.toStdString());
    }
    qsizetype total = 0;
    while (total < key.size()) {
        const ssize_t put = ::write(fd.get(), key.constData() + total, key.size() - total);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            discard();
            failErrno("cannot write the key file " + path.toStdString());
        }
        total += put;
    }
    // The content is flushed before the file gets its final name.
    if (::fsync(fd.get()) != 0) {
        discard();
        failErrno("cannot write the key file " + path.toStdString());
    }
    if (replace) {
        if (::rename(temporary.constData(), path.constData()) != 0) {
            discard();
            failErrno("cannot install the key file " + path.toStdString());
        }
        return key;
    }
    // Unlike rename, link fails when the target exists, so two processes creating the key together
    // cannot overwrite each other.
    const int linked = ::link(temporary.constData(), path.constData());
    // Saved because the unlink in discard may change errno.
    const int linkError = errno;
    discard();
    if (linked == 0) {
        return key;
    }
    if (linkError == EEXIST) {
        return readKey(path);
    }
    errno = linkError;
    failErrno("cannot install the key file " + path.toStdString());
}

}  // namespace

KeyFileKeySource::KeyFileKeySource(QString path) : _path(std::move(path)) {}

QString KeyFileKeySource::describe() const {
    return QStringLiteral("the key file %1").arg(_path);
}

// Never creates a key: the result is empty when the file is missing or has the wrong size.
QByteArray KeyFileKeySource::existingKey() const {
    return readKey(QFile::encodeName(_path));
}

QCoro::Task<QByteArray> KeyFileKeySource::loadOrCreateKey() {
    // Has to precede randombytes_buf in createKey. Only a negative result is a failure; 1 means
    // the library was already initialised.
    if (sodium_init() < 0) {
        throw DataProtectionError("the cryptography library cannot start");
    }
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw DataProtectionError("cannot create the folder " + folder.toStdString());
    }
    const QByteArray path = QFile::encodeName(_path);
    QByteArray key = readKey(path);
    if (key.isEmpty()) {
        // Tells apart the two reasons for an empty key: a file of the wrong size is replaced,
        // while a missing one is created without overwriting a concurrent winner.
        const bool exists = ::access(path.constData(), F_OK) == 0;
        key = createKey(path, exists);
    }
    // Still empty when another process's file won the race but its size is wrong.
    if (key.isEmpty()) {
        throw DataProtectionError("the key file " + _path.toStdString() + " holds no usable key");
    }
    co_return key;
}

}  // namespace quorvane::platform
