#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models.h"

namespace quorvane::platform {
class DataProtection;
class PreferencesStore;
}  // namespace quorvane::platform

namespace quorvane::core {

// The raw store of the stored sign-in text.
class SessionStorageBackend {
public:
    virtual ~SessionStorageBackend() = default;

    // The stored text, or none.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<void> write(QString text) = 0;
    // Removes the stored text; nothing happens when there is none.
    virtual QCoro::Task<void> remove() = 0;
};

// The stored sign-in under "quorvane.session" in the preferences store. Without a store of its
// own it uses the one registered with the platform services at the time of each call.
class PreferencesSessionStorageBackend : public SessionStorageBackend {
public:
    static constexpr const char* kKey = "quorvane.session";

    explicit PreferencesSessionStorageBackend(
        std::shared_ptr<platform::PreferencesStore> store = nullptr);

    // The one instance on the registered store.
    static std::shared_ptr<PreferencesSessionStorageBackend> shared();

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString text) override;
    QCoro::Task<void> remove() override;

private:
    std::shared_ptr<platform::PreferencesStore> store() const;

    std::shared_ptr<platform::PreferencesStore> _store;
};

// Keeps the last sign-in across restarts. The tokens are sealed with the user's data
// protection before they reach the store; a stored value that is plain JSON (from a build
// without protection) is still read, and sealed at the next save.
//
// Store and protection failures reach the caller; only a stored value that cannot be opened
// or decoded is handled here: it is deleted, so the next start does not trip on it again.
class SessionStorage {
public:
    // Defaults: the shared preferences backend and the registered data protection.
    explicit SessionStorage(std::shared_ptr<SessionStorageBackend> backend = nullptr,
                            std::shared_ptr<platform::DataProtection> protection = nullptr);

    QCoro::Task<std::optional<AuthSession>> restore();
    QCoro::Task<void> save(AuthSession session);
    QCoro::Task<void> clear();

private:
    std::shared_ptr<platform::DataProtection> protection() const;

    std::shared_ptr<SessionStorageBackend> _backend;
    std::shared_ptr<platform::DataProtection> _protection;
};

}  // namespace quorvane::core
