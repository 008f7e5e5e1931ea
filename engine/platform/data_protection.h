#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace quorvane::platform {

// Raised when a value cannot be protected or its protection cannot be removed (a changed or
// foreign blob, a missing or wrong key, a key store that refused access).
class DataProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Seals small secrets for the current user of this computer so they are never at rest in the
// clear. The protected form is printable text that fits in the preferences store. Both
// operations are asynchronous because a key store may have to ask the user first.
class DataProtection {
public:
    virtual ~DataProtection() = default;

    virtual QCoro::Task<QString> protect(QByteArray plain) = 0;
    // Raises DataProtectionError when the text was not made by protect() for this user.
    virtual QCoro::Task<QByteArray> unprotect(QString text) = 0;
};

// The operating system's per-user protection. dataFolder is where a backend may keep a
// fallback key when the system offers no key store. Defined once per operating system.
std::shared_ptr<DataProtection> createPlatformDataProtection(const QString& dataFolder);

}  // namespace quorvane::platform
