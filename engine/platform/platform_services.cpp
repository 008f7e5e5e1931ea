/*
 * Holds the platform services of the process in one registry guarded by a mutex. The public
 * setters and getters go through put(), peek() and get(), which pick a slot by member pointer, so
 * the locking is written once for the three types. registerPlatformServices() fills the slots at
 * start; until then the getters throw.
 */
#include "engine/platform/platform_services.h"

#include <mutex>

#include "engine/platform/settings_preferences_store.h"

namespace quorvane::platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DataFolderLookup> folders;
    std::shared_ptr<DataProtection> protection;
};

// Built on the first call, which C++ makes safe when several threads arrive together.
Registry& registry() {
    static Registry instance;
    return instance;
}

// A replaced service may be destroyed here with the mutex held, so its destructor must not call
// back into PlatformServices; the mutex is not recursive.
template <typename T>
void put(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.*slot = std::move(value);
}

// Copies the pointer under the lock, so the caller's service stays alive even if it is replaced or
// reset afterwards.
template <typename T>
std::shared_ptr<T> peek(std::shared_ptr<T> Registry::*slot) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return r.*slot;
}

// Throws after peek() has released the mutex; the name only goes into the message.
template <typename T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*slot, const char* name) {
    auto value = peek(slot);
    if (!value) {
        throw PlatformServiceMissing(name);
    }
    return value;
}

}  // namespace

PlatformServiceMissing::PlatformServiceMissing(const std::string& service)
    : std::logic_error("no " + service + " is registered") {}

void PlatformServices::setPreferencesStore(std::shared_ptr<PreferencesStore> store) {
    put(&Registry::preferences, std::move(store));
}

void PlatformServices::setDataFolderLookup(std::shared_ptr<DataFolderLookup> lookup) {
    put(&Registry::folders, std::move(lookup));
}

void PlatformServices::setDataProtection(std::shared_ptr<DataProtection> protection) {
    put(&Registry::protection, std::move(protection));
}

bool PlatformServices::hasPreferencesStore() {
    return peek(&Registry::preferences) != nullptr;
}
bool PlatformServices::hasDataFolderLookup() {
    return peek(&Registry::folders) != nullptr;
}
bool PlatformServices::hasDataProtection() {
    return peek(&Registry::protection) != nullptr;
}

std::shared_ptr<PreferencesStore> PlatformServices::preferencesStore() {
    return get(&Registry::preferences, "preferences store");
}

std::shared_ptr<DataFolderLookup> PlatformServices::dataFolderLookup() {
    return get(&Registry::folders, "data folder lookup");
}

std::shared_ptr<DataProtection> PlatformServices::dataProtection() {
    return get(&Registry::protection, "data protection");
}

// Clears the slots under one lock, so no other thread sees half of them gone.
void PlatformServices::reset() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.preferences.reset();
    r.folders.reset();
    r.protection.reset();
}

void registerPlatformServices() {
    PlatformServices::setPreferencesStore(std::make_shared<SettingsPreferencesStore>());
    auto folders = std::make_shared<StandardDataFolderLookup>();
    // Asked for before the lookup is registered: if this throws, only the preferences store is in
    // place.
    const QString dataFolder = folders->applicationDataFolder();
    PlatformServices::setDataFolderLookup(folders);
    PlatformServices::setDataProtection(createPlatformDataProtection(dataFolder));
}

}  // namespace quorvane::platform
