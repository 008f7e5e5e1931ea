#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/tunnel/internet_settings.h"

// Keeps <windows.h> out of the header: a registry key handle is an opaque pointer.
struct HKEY__;

namespace quorvane::platform::windows_host {

// The current user's Internet settings, where WinINet and the browsers that follow it read
// their proxy.
inline constexpr const wchar_t* kInternetSettingsKeyPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The Internet settings values under HKEY_CURRENT_USER: numbers as REG_DWORD, texts as REG_SZ
// written with their terminating null. After a change, running programs are told through
// InternetSetOptionW (settings changed, then refresh).
//
// The key path is a parameter so tests can work on a key of their own; the key is opened, never
// created.
class WindowsInternetSettings final : public tunnel::InternetSettings {
public:
    explicit WindowsInternetSettings(std::wstring keyPath = kInternetSettingsKeyPath);
    ~WindowsInternetSettings() override;

    WindowsInternetSettings(const WindowsInternetSettings&) = delete;
    WindowsInternetSettings& operator=(const WindowsInternetSettings&) = delete;

    bool open() override;
    void writeNumber(std::string_view name, std::uint32_t value) override;
    void writeText(std::string_view name, std::string_view value) override;
    std::optional<std::string> readText(std::string_view name) override;
    std::optional<std::uint32_t> readNumber(std::string_view name) override;
    void close() override;
    void notifySettingsChanged() override;
    void notifyRefresh() override;

private:
    std::wstring _keyPath;
    HKEY__* _key = nullptr;
};

}  // namespace quorvane::platform::windows_host
