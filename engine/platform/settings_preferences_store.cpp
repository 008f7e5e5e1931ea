#include "engine/platform/settings_preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvane::platform {

namespace {

// QSettings treats "/" and "\" as group separators; keys are stored as given otherwise.
void requireUsableKey(const QString& key) {
    if (key.isEmpty()) {
        throw PreferencesError("a preferences key must not be empty");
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

SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : _settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    // QSettings writes the file but not the folder above it.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

QString SettingsPreferencesStore::filePath() const {
    return _settings->fileName();
}

QCoro::Task<std::optional<QString>> SettingsPreferencesStore::read(QString key) {
    requireUsableKey(key);
    const QVariant value = _settings->value(key);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<void> SettingsPreferencesStore::write(QString key, QString value) {
    requireUsableKey(key);
    const QVariant previous = _settings->value(key);
    _settings->setValue(key, value);
    flush("write", key, previous);
    co_return;
}

QCoro::Task<void> SettingsPreferencesStore::remove(QString key) {
    requireUsableKey(key);
    const QVariant previous = _settings->value(key);
    if (!previous.isValid()) {
        co_return;
    }
    _settings->remove(key);
    flush("remove", key, previous);
    co_return;
}

void SettingsPreferencesStore::flush(const char* what, const QString& key,
                                     const QVariant& previous) {
    _settings->sync();
    const QSettings::Status status = _settings->status();
    if (status == QSettings::NoError) {
        return;
    }
    // Put the old value back so a later read does not report a change that never reached the
    // disk. QSettings keeps the first error for the life of the object, so start afresh.
    if (previous.isValid()) {
        _settings->setValue(key, previous);
    } else {
        _settings->remove(key);
    }
    const QString path = _settings->fileName();
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    const char* reason =
        status == QSettings::FormatError ? "the file is malformed" : "it cannot be written";
    throw PreferencesError(std::string("cannot ") + what + " the preferences file " +
                           path.toStdString() + ": " + reason);
}

}  // namespace quorvane::platform
