#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/platform/autostart_entry.h"

namespace quorvane::testing {

// What the shared autostart cases need from one system: its real entry, kept away from the
// user's own, and a way to see and change what the system holds without going through it.
class AutostartHarness {
public:
    virtual ~AutostartHarness() = default;

    virtual platform::AutostartEntry& entry() = 0;
    // A program path of this system's form, in a folder named `folder` (which may hold spaces and
    // other characters a path allows).
    virtual std::string programPath(const std::string& folder) const = 0;
    // What a user removing the entry by hand does.
    virtual void removeByHand() = 0;
    // The command the system itself would run at login, read without the backend; none when it
    // would run nothing.
    virtual std::optional<std::string> systemCommand() const = 0;
};

std::unique_ptr<AutostartHarness> makeAutostartHarness();

}  // namespace quorvane::testing
