#include "engine/platform/settings_preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace quorvane::platform {

namespace {

// QSettings treats "/" and "\" as group separators; keys are stored as given otherwise.
void requireUsableKey(const QString& key) {
    if (key.isEmpty()) {
        throw PreferencesError("a preferences key must not be empty");
    }
}

// The file holds the sealed sign-in and the installation's fingerprint: no one but the user has
// any business reading it. (Where the file system has no such modes this changes nothing.)
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = kPrivateFile | QFile::ExeOwner;

// Qt adds what the current user may do to the mode bits; only the mode bits count here.
QFile::Permissions withoutUserBits(QFile::Permissions permissions) {
    return permissions & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// Our own folder is made private, whether it is new or left open by an earlier build; a folder
// that already existed elsewhere (a test's, a shared one) is not ours to change.
void preparePrivateFolder(const QString& folder) {
    const bool ours =
        !QFileInfo::exists(folder) ||
        folder == QFileInfo(SettingsPreferencesStore::defaultFilePath()).absolutePath();
    QDir().mkpath(folder);
    if (ours && withoutUserBits(QFile::permissions(folder)) != kPrivateFolder) {
        QFile::setPermissions(folder, kPrivateFolder);
    }
}

// QSettings would create the file with the default mode the first time it writes; creating it
// empty and private first closes that window, and a rewrite keeps the mode of the file it
// replaces. A file left readable by others is narrowed at the next change.
void keepFilePrivate(const QString& path) {
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
            file.close();
        }
        return;
    }
    if (withoutUserBits(QFile::permissions(path)) != kPrivateFile) {
        QFile::setPermissions(path, kPrivateFile);
    }
}

}  // namespace

QString SettingsPreferencesStore::defaultFilePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/quorvane/quorvane.ini");
}

SettingsPreferencesStore::SettingsPreferencesStore()
    : SettingsPreferencesStore(defaultFilePath()) {}

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath) : _filePath(filePath) {}

// The file is opened (and read whole) when a value is first asked for or changed, not when the
// store is registered: the window's first frame needs nothing from it.
QSettings& SettingsPreferencesStore::settings() {
    if (!_settings) {
        _settings = std::make_unique<QSettings>(_filePath, QSettings::IniFormat);
        // QSettings writes the file but not the folder above it.
        preparePrivateFolder(QFileInfo(_filePath).absolutePath());
        keepFilePrivate(_filePath);
        repairIfMalformed();
    }
    return *_settings;
}

// QSettings refuses to write back a file it could not read whole, so one damaged line (a disk
// fault, a crash of another writer, a hand edit) would fail every later change, the removal of
// a corrupt entry included. What can be read is written to a clean file that replaces the
// damaged one in one step; the unreadable lines are dropped. Where that cannot be done (a
// read-only folder), the store goes on reading the file as it is.
void SettingsPreferencesStore::repairIfMalformed() {
    const QStringList keys = _settings->allKeys();
    if (_settings->status() != QSettings::FormatError) {
        return;
    }
    const QString path = _settings->fileName();
    const QString repaired = path + QStringLiteral(".repaired");
    QFile::remove(repaired);
    keepFilePrivate(repaired);
    {
        QSettings clean(repaired, QSettings::IniFormat);
        for (const QString& key : keys) {
            clean.setValue(key, _settings->value(key));
        }
        clean.sync();
        if (clean.status() != QSettings::NoError) {
            QFile::remove(repaired);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(repaired).toStdString(),
                            QFile::encodeName(path).toStdString(), error);
    if (error) {
        QFile::remove(repaired);
        return;
    }
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

QString SettingsPreferencesStore::filePath() const {
    return _filePath;
}

QCoro::Task<std::optional<QString>> SettingsPreferencesStore::read(QString key) {
    requireUsableKey(key);
    const QVariant value = settings().value(key);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<void> SettingsPreferencesStore::write(QString key, QString value) {
    requireUsableKey(key);
    const QVariant previous = settings().value(key);
    settings().setValue(key, value);
    flush("write", key, previous);
    co_return;
}

QCoro::Task<void> SettingsPreferencesStore::remove(QString key) {
    requireUsableKey(key);
    const QVariant previous = settings().value(key);
    if (!previous.isValid()) {
        co_return;
    }
    settings().remove(key);
    flush("remove", key, previous);
    co_return;
}

void SettingsPreferencesStore::flush(const char* what, const QString& key,
                                     const QVariant& previous) {
    keepFilePrivate(settings().fileName());
    settings().sync();
    const QSettings::Status status = settings().status();
    if (status == QSettings::NoError) {
        keepFilePrivate(settings().fileName());
        return;
    }
    // Put the old value back so a later read does not report a change that never reached the
    // disk. QSettings keeps the first error for the life of the object, so start afresh.
    if (previous.isValid()) {
        settings().setValue(key, previous);
    } else {
        settings().remove(key);
    }
    const QString path = settings().fileName();
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const char* reason =
        status == QSettings::FormatError ? "the file is malformed" : "it cannot be written";
    throw PreferencesError(std::string("cannot ") + what + " the preferences file " +
                           path.toStdString() + ": " + reason);
}

}  // namespace quorvane::platform
