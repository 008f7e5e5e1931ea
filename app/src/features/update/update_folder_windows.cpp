#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {

QString preparePrivateDownloadFolder(const QString& parent) {
    // The user's temporary folder lies in the user's profile, which other users cannot write.
    // The installer waits in a folder of our own below it, as on Linux, so nothing else that
    // runs as the user and cleans or fills the temporary folder meets it by name.
    const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
    const QString folder = QDir(base).filePath(QStringLiteral("quorvane/updates"));
    const QFileInfo existing(folder);
    // A link or a junction planted there could send the installer somewhere else.
    if (existing.isSymLink() || existing.isJunction()) {
        throw std::runtime_error(folder.toStdString() + " is a link");
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw std::runtime_error("cannot create " + folder.toStdString());
    }
    return folder;
}

void makeOwnerExecutable(const QString& file) {
    if (!QFile::setPermissions(
            file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        throw std::runtime_error("cannot set the permissions of " + file.toStdString());
    }
}

}  // namespace quorvane::ui::update
