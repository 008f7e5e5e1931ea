#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace quorvane::platform {

// Raised when the store cannot persist a change.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A persistent per-user map of text keys to text values. Every operation is asynchronous so
// callers never assume the store answers at once.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The value under the key, or none when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores the value; raises PreferencesError when it cannot be written.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes the key; nothing happens when it is absent. Raises PreferencesError on failure.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace quorvane::platform
