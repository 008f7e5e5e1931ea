#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// The per-user entry that starts the client when the user logs in: the current user's Run value
// on Windows, an XDG autostart file on Linux. One backend per system, picked by the build; none
// of them uses Qt, so the Windows one is built and tested by the MinGW tree as well.
namespace quorvane::platform {

// The argument the entry hands the program, so it knows that the system started it.
inline constexpr const char* kAutostartArgument = "--autostart";

// The entry cannot be read, written or removed; the text says why, in English.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AutostartEntry {
public:
    virtual ~AutostartEntry() = default;

    // Where the entry lives: the registry value or the file, for messages.
    virtual std::string location() const = 0;
    // The command line the system runs at login, as the entry holds it; none when there is no
    // entry or the system is told to skip it. Throws AutostartError when it cannot be read.
    virtual std::optional<std::string> command() const = 0;
    // The command line this backend writes for the program at `programPath` (UTF-8): the quoted
    // path followed by kAutostartArgument.
    virtual std::string commandFor(const std::string& programPath) const = 0;
    // Writes or replaces the entry. Throws AutostartError.
    virtual void write(const std::string& programPath) = 0;
    // Removes the entry; nothing happens when there is none. Throws AutostartError.
    virtual void remove() = 0;
};

// This system's entry for the current user.
std::unique_ptr<AutostartEntry> createPlatformAutostartEntry();

}  // namespace quorvane::platform
