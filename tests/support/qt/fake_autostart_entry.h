#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/autostart_entry.h"

namespace quorvane::testing {

// A login entry in memory, with the command form of the Windows backend. It records the writes
// and can be told to fail reads or changes.
class FakeAutostartEntry : public platform::AutostartEntry {
public:
    std::string location() const override { return "memory"; }
    std::optional<std::string> command() const override {
        if (failReads) {
            throw platform::AutostartError("cannot read memory");
        }
        return stored;
    }
    std::string commandFor(const std::string& programPath) const override {
        return "\"" + programPath + "\" --autostart";
    }
    void write(const std::string& programPath) override {
        if (failChanges) {
            throw platform::AutostartError("cannot write memory");
        }
        writes.push_back(programPath);
        stored = commandFor(programPath);
    }
    void remove() override {
        if (failChanges) {
            throw platform::AutostartError("cannot remove memory");
        }
        stored.reset();
    }

    std::optional<std::string> stored;
    std::vector<std::string> writes;
    bool failReads = false;
    bool failChanges = false;
};

}  // namespace quorvane::testing
