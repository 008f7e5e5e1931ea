#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/platform/data_folder.h"
#include "engine/platform/data_protection.h"
#include "engine/platform/preferences_store.h"

namespace quorvane::platform {

// Raised when code asks for a platform service that nobody registered.
class PlatformServiceMissing : public std::logic_error {
public:
    explicit PlatformServiceMissing(const std::string& service);
};

// The platform implementations of this run, registered once at start by the entry point and
// looked up by the code that needs them. Lookups of a missing service raise
// PlatformServiceMissing, so a forgotten registration shows up at its first use instead of as
// a null pointer. Safe to use from any thread.
class PlatformServices {
public:
    static void setPreferencesStore(std::shared_ptr<PreferencesStore> store);
    static void setDataFolderLookup(std::shared_ptr<DataFolderLookup> lookup);
    static void setDataProtection(std::shared_ptr<DataProtection> protection);

    static bool hasPreferencesStore();
    static bool hasDataFolderLookup();
    static bool hasDataProtection();

    static std::shared_ptr<PreferencesStore> preferencesStore();
    static std::shared_ptr<DataFolderLookup> dataFolderLookup();
    static std::shared_ptr<DataProtection> dataProtection();

    // Forgets every registration (tests, shutdown).
    static void reset();
};

// Registers this computer's implementations: the INI preferences store in the user's config
// folder, the standard data folders and the operating system's data protection. Raises
// DataFolderError (or another std::exception) when one of them cannot be set up; the services
// registered before the failure stay registered.
void registerPlatformServices();

}  // namespace quorvane::platform
