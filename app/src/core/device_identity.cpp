/*
 * Hands out the stored installation fingerprint, or draws four random groups, formats them and
 * stores the result before returning it.
 */
#include "core/device_identity.h"

#include <QRandomGenerator>

#include "engine/platform/platform_services.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {

DeviceIdentity::DeviceIdentity(std::shared_ptr<platform::PreferencesStore> store)
    : _store(std::move(store)) {}

QCoro::Task<QString> DeviceIdentity::loadOrCreateFingerprint() {
    auto store = _store ? _store : platform::PlatformServices::preferencesStore();
    const QString key = QString::fromLatin1(kKey);
    auto storedPending = store->read(key);
    const std::optional<QString> stored = co_await std::move(storedPending);
    // An empty stored value counts as missing and is replaced.
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    QString fingerprint = newFingerprint();
    {
        auto pending = store->write(key, fingerprint);
        // Awaited before returning, so a failed write throws instead of handing out a fingerprint
        // that the next start would not know.
        co_await std::move(pending);
    }
    co_return fingerprint;
}

std::uint32_t DeviceIdentity::drawGroup() {
    // The system generator is the operating system's secure source. Rejecting the single value
    // ffffffff leaves the other 4294967295 values equally likely.
    for (;;) {
        const std::uint32_t value = QRandomGenerator::system()->generate();
        if (value != 0xffffffffu) {
            return value;
        }
    }
}

QString DeviceIdentity::formatFingerprint(const std::array<std::uint32_t, 4>& groups) {
    QString text = QStringLiteral("quorvane-");
    for (const std::uint32_t group : groups) {
        // Zero padding keeps the length fixed: a group of 0xab becomes 000000ab, and the whole
        // text is 9 + 4 × 8 = 41 characters.
        text += QStringLiteral("%1").arg(group, 8, 16, QLatin1Char('0'));
    }
    return text;
}

QString DeviceIdentity::newFingerprint() {
    return formatFingerprint({drawGroup(), drawGroup(), drawGroup(), drawGroup()});
}

}  // namespace quorvane::core
