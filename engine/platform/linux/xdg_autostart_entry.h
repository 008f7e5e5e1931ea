#pragma once

#include <filesystem>

#include "engine/platform/autostart_entry.h"

namespace quorvane::platform::linux_desktop {

// The desktop file that desktops following the XDG autostart rules start at login:
// <config home>/autostart/com.quorvane.Quorvane.desktop.
class XdgAutostartEntry final : public AutostartEntry {
public:
    explicit XdgAutostartEntry(std::filesystem::path configHome);

    // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither is
    // known.
    static std::filesystem::path defaultConfigHome();

    const std::filesystem::path& path() const { return _path; }

    std::string location() const override;
    std::optional<std::string> command() const override;
    std::string commandFor(const std::string& programPath) const override;
    void write(const std::string& programPath) override;
    void remove() override;

private:
    std::filesystem::path _path;
};

// The Exec value of a desktop entry for `arguments`: each argument quoted where it needs it, with
// the characters the desktop entry rules reserve escaped.
std::string desktopExecValue(const std::string& program, const std::string& argument);

}  // namespace quorvane::platform::linux_desktop
