/*
 * Reads the current user's light or dark choice for applications from the registry and turns it
 * into an answer for the title bar.
 */
#include "host/platform/windows/windows_theme_setting.h"

#include <windows.h>

namespace quorvane::platform::windows_host {

std::optional<std::uint32_t> ReadAppsUseLightTheme(const std::wstring& keyPath) {
    DWORD value = 0;
    DWORD size = sizeof value;
    // RegGetValueW opens and closes the key itself, and the flag makes a value of another type
    // fail.
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), kAppsUseLightThemeName, RRF_RT_REG_DWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> PrefersDarkTitleBar(const std::wstring& keyPath) {
    const auto value = ReadAppsUseLightTheme(keyPath);
    if (!value) {
        return std::nullopt;
    }
    return *value == 0;
}

}  // namespace quorvane::platform::windows_host
