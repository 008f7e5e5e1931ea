/*
 * Reads and writes named values of one registry key under HKEY_CURRENT_USER and tells WinINet to
 * pick up changes. A successful open() must come first: before it, and again after close(), writes
 * do nothing and reads return nothing. Names and texts are UTF-8 for the caller and UTF-16 in the
 * registry. The two notifications work without an open key.
 */
#include "host/platform/windows/windows_internet_settings.h"

#include <windows.h>
// windows.h first: wininet.h depends on its types.
#include <wininet.h>

#include <utility>

#include "host/platform/windows/windows_text.h"

namespace quorvane::platform::windows_host {

WindowsInternetSettings::WindowsInternetSettings(std::wstring keyPath)
    : _keyPath(std::move(keyPath)) {}

WindowsInternetSettings::~WindowsInternetSettings() {
    close();
}

bool WindowsInternetSettings::open() {
    // Opening again must not leak the earlier handle; after a failed open the object is closed
    // rather than still on the old key.
    close();
    HKEY key = nullptr;
    // Query access too: switching off first checks that the proxy server is ours.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, _keyPath.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    _key = key;
    return true;
}

void WindowsInternetSettings::writeNumber(std::string_view name, std::uint32_t value) {
    if (_key == nullptr) {
        return;
    }
    const std::wstring wideName = Utf8ToUtf16(name);
    const DWORD data = value;
    RegSetValueExW(_key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof data);
}

void WindowsInternetSettings::writeText(std::string_view name, std::string_view value) {
    if (_key == nullptr) {
        return;
    }
    const std::wstring wideName = Utf8ToUtf16(name);
    const std::wstring wideValue = Utf8ToUtf16(value);
    // The byte count includes the terminating null, as REG_SZ readers expect.
    const DWORD size = static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t));
    // c_str() supplies the terminator that the size counts: "abc" is written as (3 + 1) * 2 = 8
    // bytes.
    RegSetValueExW(_key, wideName.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(wideValue.c_str()), size);
}

std::optional<std::uint32_t> WindowsInternetSettings::readNumber(std::string_view name) {
    if (_key == nullptr) {
        return std::nullopt;
    }
    const std::wstring wideName = Utf8ToUtf16(name);
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // The type is checked as well as the size, since a short text could also fill exactly four
    // bytes. A longer value does not fit and fails the call.
    if (RegQueryValueExW(_key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data) {
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> WindowsInternetSettings::readText(std::string_view name) {
    if (_key == nullptr) {
        return std::nullopt;
    }
    const std::wstring wideName = Utf8ToUtf16(name);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports only the type and the size in bytes.
    if (RegQueryValueExW(_key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // One spare character: a stored text need not carry its terminator.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // The value may have changed since it was measured, so the type is checked again, and one that
    // has outgrown the buffer fails here.
    if (RegQueryValueExW(_key, wideName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &capacity) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // The capacity now holds the bytes really read: 8 for "abc" with its terminator, so four
    // characters remain and the cut at the first null leaves three.
    buffer.resize(capacity / sizeof(wchar_t));
    if (const auto end = buffer.find(L'\0'); end != std::wstring::npos) {
        buffer.resize(end);
    }
    // An empty text is a valid value and has to leave here, because Utf16ToUtf8 also returns empty
    // text for a failure.
    if (buffer.empty()) {
        return std::string();
    }
    std::string text = Utf16ToUtf8(buffer);
    if (text.empty()) {
        // Not valid UTF-16, so certainly not a text of ours.
        return std::nullopt;
    }
    return text;
}

// Clearing the pointer makes a second close harmless, such as the destructor's after an explicit
// one.
void WindowsInternetSettings::close() {
    if (_key != nullptr) {
        RegCloseKey(_key);
        _key = nullptr;
    }
}

void WindowsInternetSettings::notifySettingsChanged() {
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
}

void WindowsInternetSettings::notifyRefresh() {
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
}

}  // namespace quorvane::platform::windows_host
