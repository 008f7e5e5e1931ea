/*
 * Provides the private folder for downloaded installers and sets the file's mode, using POSIX
 * calls. The folder is created first and inspected afterwards, so one that already existed must
 * pass the same tests as a new one.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {

namespace {

// Adds the system's reason from errno, so it fits only right after a failed system call; the other
// checks throw by themselves.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

QString preparePrivateDownloadFolder(const QString& parent) {
    // The shared /tmp would let anyone replace the file; the user's cache folder is the user's.
    const QString base =
        parent.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                         : parent;
    const QString product = QDir(base).filePath(QStringLiteral("quorvane"));
    const QString folder = QDir(product).filePath(QStringLiteral("updates"));
    // This outer folder gets ordinary permissions; the private one is `updates` inside it.
    if (!QDir().mkpath(product)) {
        throw std::runtime_error("cannot create " + product.toStdString());
    }
    const QByteArray path = QFile::encodeName(folder);
    // The mode is given at creation, so a new folder is not open to others even briefly. An
    // existing entry is no error yet and is judged below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        fail("cannot create " + folder.toStdString());
    }
    // lstat: a link planted in place of the folder is refused, not followed.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        fail("cannot inspect " + folder.toStdString());
    }
    if (!S_ISDIR(info.st_mode)) {
        throw std::runtime_error(folder.toStdString() + " is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw std::runtime_error(folder.toStdString() + " belongs to another user");
    }
    // The mask also covers the setuid, setgid and sticky bits: 0755 and 02700 are both reset to
    // 0700, while an exact 0700 needs no chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        fail("cannot make " + folder.toStdString() + " private");
    }
    return folder;
}

void makeOwnerExecutable(const QString& file) {
    if (::chmod(QFile::encodeName(file).constData(), 0700) != 0) {
        fail("cannot make " + file.toStdString() + " executable");
    }
}

}  // namespace quorvane::ui::update
