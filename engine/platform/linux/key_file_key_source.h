#pragma once

#include "engine/platform/linux/key_source.h"

namespace quorvane::platform {

// Keeps the key in a file that only the user may read (mode 0600), for sessions without a
// Secret Service (servers, containers, CI). It protects against other users of the computer,
// not against the user's own processes.
class KeyFileKeySource : public KeySource {
public:
    explicit KeyFileKeySource(QString path);

    QCoro::Task<QByteArray> loadOrCreateKey() override;
    QString describe() const override;

    // The key the file holds, or an empty array when there is no usable one; never makes one.
    // Raises DataProtectionError when the file exists but is not a private file of this user.
    QByteArray existingKey() const;

    QString path() const { return _path; }

    static QString defaultFileName() { return QStringLiteral("data-protection.key"); }

private:
    QString _path;
};

}  // namespace quorvane::platform
