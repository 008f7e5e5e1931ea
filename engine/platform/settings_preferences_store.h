#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "engine/platform/preferences_store.h"

namespace quorvane::platform {

// The preferences store on disk: one INI file per user. Every change is flushed before the
// operation completes, so a value written is on disk when write() returns, and a failed flush
// raises PreferencesError instead of being lost silently.
class SettingsPreferencesStore : public PreferencesStore {
public:
    // <user config folder>/quorvane/quorvane.ini
    static QString defaultFilePath();

    SettingsPreferencesStore();
    explicit SettingsPreferencesStore(const QString& filePath);
    ~SettingsPreferencesStore() override;

    QString filePath() const;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QSettings& settings();
    void repairIfMalformed();
    void flush(const char* what, const QString& key, const QVariant& previous);

    QString _filePath;
    std::unique_ptr<QSettings> _settings;
};

}  // namespace quorvane::platform
