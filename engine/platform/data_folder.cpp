/*
 * Finds the per-user data and temporary folders, preferring a root given at construction over the
 * system's location. Both lookups end in ensureFolder, which creates the folder or throws.
 */
#include "engine/platform/data_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvane::platform {

namespace {

QString ensureFolder(const QString& path, const char* what) {
    if (path.isEmpty()) {
        throw DataFolderError(std::string("no ") + what + " folder is known for this user");
    }
    if (!QDir().mkpath(path)) {
        throw DataFolderError(std::string("cannot create the ") + what + " folder " +
                              path.toStdString());
    }
    // Absolute, so a relative root keeps its meaning if the working directory changes later.
    return QDir::cleanPath(QDir(path).absolutePath());
}

}  // namespace

StandardDataFolderLookup::StandardDataFolderLookup(QString dataRoot, QString temporaryRoot)
    : _dataRoot(std::move(dataRoot)), _temporaryRoot(std::move(temporaryRoot)) {}

QString StandardDataFolderLookup::applicationDataFolder() const {
    if (!_dataRoot.isEmpty()) {
        return ensureFolder(_dataRoot, "application data");
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty base stays empty so that ensureFolder reports it; appending the suffix would yield
    // "/quorvane" at the top of the file system.
    return ensureFolder(base.isEmpty() ? QString() : base + QStringLiteral("/quorvane"),
                        "application data");
}

QString StandardDataFolderLookup::temporaryFolder() const {
    if (!_temporaryRoot.isEmpty()) {
        return ensureFolder(_temporaryRoot, "temporary");
    }
    return ensureFolder(QDir::tempPath(), "temporary");
}

}  // namespace quorvane::platform
