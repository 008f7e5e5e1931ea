#include <QDir>
#include <QFile>

#include <stdexcept>

#include "features/update/update_folder.h"

namespace quorvane::ui::update {

QString preparePrivateDownloadFolder(const QString& parent) {
    // The user's temporary folder lies in the user's profile, which other users cannot write.
    const QString folder = parent.isEmpty() ? QDir::tempPath() : parent;
    if (!QDir().mkpath(folder)) {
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
