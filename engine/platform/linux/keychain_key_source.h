#pragma once

#include <memory>

#include "engine/platform/linux/key_source.h"

namespace quorvane::platform {

// Keeps the key in the desktop's Secret Service (GNOME Keyring, KWallet...) through
// QtKeychain. Its jobs are asynchronous, so an unlock prompt never blocks the event thread.
//
// A session that had no Secret Service kept its key in a key file. When the Secret Service shows
// up later and holds no key yet, that file's key is the one stored there, not a new one: values
// sealed before stay readable.
class KeyFileKeySource;

class KeychainKeySource : public KeySource {
public:
    explicit KeychainKeySource(QString service = QStringLiteral("quorvane"),
                               QString account = QStringLiteral("data-protection-key"),
                               std::shared_ptr<KeyFileKeySource> earlierKeyFile = nullptr);

    QCoro::Task<QByteArray> loadOrCreateKey() override;
    QString describe() const override;

    // Removes the stored key (tests and "forget this computer").
    QCoro::Task<void> forgetKey();

private:
    QString _service;
    QString _account;
    std::shared_ptr<KeyFileKeySource> _earlierKeyFile;
};

}  // namespace quorvane::platform
