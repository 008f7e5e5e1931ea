#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include <qcoro/qcorotask.h>

namespace quorvane::platform {
class PreferencesStore;
}

namespace quorvane::core {

// The installation fingerprint: a random identifier made once per installation, by which the
// account service recognises this computer among the account's devices.
class DeviceIdentity {
public:
    static constexpr const char* kKey = "quorvane.installation_fingerprint";

    // Without a store it uses the one registered with the platform services.
    explicit DeviceIdentity(std::shared_ptr<platform::PreferencesStore> store = nullptr);

    // The stored fingerprint as it is, or a new one stored first. Store failures reach the
    // caller.
    QCoro::Task<QString> loadOrCreateFingerprint();

    // "quorvane-" and four groups of eight lowercase hex digits from a secure random source.
    static QString newFingerprint();
    // One group: uniform over 0..4294967294 (ffffffff never occurs).
    static std::uint32_t drawGroup();
    static QString formatFingerprint(const std::array<std::uint32_t, 4>& groups);

private:
    std::shared_ptr<platform::PreferencesStore> _store;
};

}  // namespace quorvane::core
