#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/platform/autostart_entry.h"

namespace quorvane::platform::windows {

// The longest command Windows runs from a Run value; a longer one is skipped without a word.
inline constexpr std::size_t kLongestRunCommand = 260;

// Whether the bytes of a value under Explorer\StartupApproved\Run say the entry is switched off
// (Task Manager's and Settings' "Startup apps" switch): the first byte is odd (0x03, 0x07) when
// off, even (0x02, 0x06) when on; a value too short to say leaves the entry on.
bool StartupApprovalDisables(const std::vector<unsigned char>& value);

// The value "quorvane" under the current user's
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, which Windows runs at log-on,
// unless the same name under Explorer\StartupApproved\Run switches it off.
class RunKeyAutostartEntry final : public AutostartEntry {
public:
    // `subKey` and `approvalKey` below HKEY_CURRENT_USER; the tests give their own.
    explicit RunKeyAutostartEntry(std::wstring subKey = kRunKey,
                                  std::wstring valueName = L"quorvane",
                                  std::wstring approvalKey = kStartupApprovedKey);

    static constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* kStartupApprovedKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

    std::string location() const override;
    std::optional<std::string> command() const override;
    std::string commandFor(const std::string& programPath) const override;
    void write(const std::string& programPath) override;
    void remove() override;

private:
    bool _switchedOffInSettings() const;
    void _clearSwitchedOff();

    std::wstring _subKey;
    std::wstring _valueName;
    std::wstring _approvalKey;
};

}  // namespace quorvane::platform::windows
