/*
 * Keeps preferences in a map behind the asynchronous store interface. Operations finish without
 * suspending, and each logs its name and key before its failure flag is tested, so failed calls
 * are recorded too.
 */
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include "engine/platform/preferences_store.h"

namespace quorvane::testing {

// A PreferencesStore in memory. It records every operation in order and can be told to fail
// reads, writes or removals.
class InMemoryPreferencesStore : public platform::PreferencesStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        log.append(QStringLiteral("read ") + key);
        if (failReads) {
            throw platform::PreferencesError("read failed");
        }
        // Separates a missing key from a stored empty text; value() alone would give an empty
        // string for both.
        if (!values.contains(key)) {
            co_return std::nullopt;
        }
        co_return values.value(key);
    }

    QCoro::Task<void> write(QString key, QString value) override {
        log.append(QStringLiteral("write ") + key);
        if (failWrites) {
            throw platform::PreferencesError("write failed");
        }
        // Replaces an earlier value. The log names the key only, so check values for the content.
        values.insert(key, value);
        co_return;
    }

    QCoro::Task<void> remove(QString key) override {
        log.append(QStringLiteral("remove ") + key);
        if (failRemovals) {
            throw platform::PreferencesError("remove failed");
        }
        // Removing an absent key changes nothing and still succeeds.
        values.remove(key);
        co_return;
    }

    QMap<QString, QString> values;
    QStringList log;
    bool failReads = false;
    bool failWrites = false;
    bool failRemovals = false;
};

}  // namespace quorvane::testing
