#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::tunnel {

// The current user's Internet settings, seen as the few named values the system proxy switch
// uses: "ProxyEnable" (a number), "ProxyServer" and "ProxyOverride" (texts). A backend maps
// them onto its platform's own store.
//
// One switch is a session: open(), then reads and writes, then close(), then the two
// notifications. Writes and notifications report nothing; only open() can fail.
class InternetSettings {
public:
    virtual ~InternetSettings() = default;

    // Opens the settings for writing. False when they cannot be opened; nothing else is called
    // then.
    virtual bool open() = 0;
    virtual void writeNumber(std::string_view name, std::uint32_t value) = 0;
    virtual void writeText(std::string_view name, std::string_view value) = 0;
    // The stored text, or nothing when the value is absent or cannot be read.
    virtual std::optional<std::string> readText(std::string_view name) = 0;
    // The stored number, or nothing when the value is absent or cannot be read.
    virtual std::optional<std::uint32_t> readNumber(std::string_view name) = 0;
    virtual void close() = 0;

    // Tells running programs that the settings changed, then asks them to reload.
    virtual void notifySettingsChanged() = 0;
    virtual void notifyRefresh() = 0;
};

}  // namespace quorvane::tunnel
