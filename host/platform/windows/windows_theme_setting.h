#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::platform::windows_host {

// Where Windows keeps the user's light/dark choice for applications.
inline constexpr const wchar_t* kPersonalizeKeyPath =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightThemeName = L"AppsUseLightTheme";

// The "AppsUseLightTheme" number under the current user's key, or nothing when it is missing or
// not a REG_DWORD. The key path is a parameter for tests.
std::optional<std::uint32_t> ReadAppsUseLightTheme(
    const std::wstring& keyPath = kPersonalizeKeyPath);

// Whether the title bar should be dark: true when applications use the dark theme (the value is
// 0), false for any other value, nothing when the value cannot be read (leave the title bar as
// it is).
std::optional<bool> PrefersDarkTitleBar(const std::wstring& keyPath = kPersonalizeKeyPath);

}  // namespace quorvane::platform::windows_host
