#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/connection_models.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::core {

// Keeps the connection state of the user who last persisted, as compact JSON under one key of
// the preferences store (one entry per installation; the cache names its owner).
class ConnectionStorage {
public:
    static constexpr const char* kKey = "quorvane.connection-state";

    explicit ConnectionStorage(std::shared_ptr<platform::PreferencesStore> store);

    // Replaces the stored state. A failure of the store reaches the caller.
    QCoro::Task<void> save(ConnectionStateCache cache) const;

    // The stored state, or none. A stored text that cannot be read back (bad JSON, wrong types)
    // is removed, so the next start does not trip on it again; an empty text is left alone.
    QCoro::Task<std::optional<ConnectionStateCache>> restore() const;

private:
    std::shared_ptr<platform::PreferencesStore> _store;
};

}  // namespace quorvane::core
