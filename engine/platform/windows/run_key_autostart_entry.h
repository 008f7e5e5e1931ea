#pragma once

#include <string>

#include "engine/platform/autostart_entry.h"

namespace quorvane::platform::windows {

// The value "quorvane" under the current user's
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, which Windows runs at log-on.
class RunKeyAutostartEntry final : public AutostartEntry {
public:
    // `subKey` below HKEY_CURRENT_USER; the tests give their own.
    explicit RunKeyAutostartEntry(std::wstring subKey = kRunKey,
                                  std::wstring valueName = L"quorvane");

    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

    std::string location() const override;
    std::optional<std::string> command() const override;
    std::string commandFor(const std::string& programPath) const override;
    void write(const std::string& programPath) override;
    void remove() override;

private:
    std::wstring _subKey;
    std::wstring _valueName;
};

}  // namespace quorvane::platform::windows
