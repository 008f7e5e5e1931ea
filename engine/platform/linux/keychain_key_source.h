#pragma once

#include "engine/platform/linux/key_source.h"

namespace quorvane::platform {

// Keeps the key in the desktop's Secret Service (GNOME Keyring, KWallet...) through
// QtKeychain. Its jobs are asynchronous, so an unlock prompt never blocks the event thread.
class KeychainKeySource : public KeySource {
public:
    explicit KeychainKeySource(QString service = QStringLiteral("quorvane"),
                               QString account = QStringLiteral("data-protection-key"));

    QCoro::Task<QByteArray> loadOrCreateKey() override;
    QString describe() const override;

    // Removes the stored key (tests and "forget this computer").
    QCoro::Task<void> forgetKey();

private:
    QString _service;
    QString _account;
};

}  // namespace quorvane::platform
