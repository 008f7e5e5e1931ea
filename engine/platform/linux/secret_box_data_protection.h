#pragma once

#include <memory>
#include <vector>

#include "engine/platform/data_protection.h"
#include "engine/platform/linux/key_source.h"

namespace quorvane::platform {

// Seals values with libsodium's secretbox (XSalsa20-Poly1305) under a per-user key. The
// protected text is "qv1:" followed by the base64 of nonce and ciphertext; a changed byte,
// another key or another format fails to unprotect.
//
// The key comes from the first source in order that answers; a source that raises
// KeySourceUnavailable passes the turn to the next one. The key is loaded once per instance,
// and concurrent first uses share that one load, so two of them never make two keys.
class SecretBoxDataProtection : public DataProtection {
public:
    static constexpr const char* kPrefix = "qv1:";

    explicit SecretBoxDataProtection(std::vector<std::shared_ptr<KeySource>> sources);
    ~SecretBoxDataProtection() override;

    QCoro::Task<QString> protect(QByteArray plain) override;
    QCoro::Task<QByteArray> unprotect(QString text) override;

    // Which source gave the key, once it is loaded (for diagnostics and tests).
    QString keySourceDescription() const;

    struct KeyLoad;
    struct Shared;

private:
    // Shared with running operations, so the object may be destroyed while one waits.
    std::shared_ptr<Shared> _shared;
};

}  // namespace quorvane::platform
