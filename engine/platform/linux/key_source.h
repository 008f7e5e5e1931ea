#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace quorvane::platform {

// Raised by a key source that has no store to talk to (no Secret Service on the session bus,
// no session bus at all). The caller may then fall back to another source.
class KeySourceUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the per-user data protection key lives. The key is made on first use and then kept;
// loadOrCreateKey() answers the same key on every later call, in this and later runs.
class KeySource {
public:
    static constexpr int kKeySize = 32;

    virtual ~KeySource() = default;

    // Raises KeySourceUnavailable when the store does not answer, DataProtectionError when it
    // answers but refuses or fails.
    virtual QCoro::Task<QByteArray> loadOrCreateKey() = 0;
    // For messages: which store this is.
    virtual QString describe() const = 0;
};

}  // namespace quorvane::platform
