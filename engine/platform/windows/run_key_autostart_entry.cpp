/*
 * Keeps a command in a text value under the current user's Run key, so that Windows starts the
 * program at log-on. The path arrives as UTF-8, is quoted and given its argument, and is stored as
 * UTF-16; reading converts it back. A second key holds the on/off mark of Startup apps: reading
 * treats a marked entry as absent, and writing deletes the mark after storing the command. Nothing
 * is cached, so each call asks the registry again. Missing keys and values count as "not set",
 * while most other registry errors are thrown as AutostartError.
 */
#include "engine/platform/windows/run_key_autostart_entry.h"

#include <windows.h>

#include <vector>

namespace quorvane::platform {

// The default constructor arguments select the real Run and StartupApproved keys.
std::unique_ptr<AutostartEntry> createPlatformAutostartEntry() {
    return std::make_unique<windows::RunKeyAutostartEntry>();
}

namespace windows {

namespace {

// Converts in two calls: the first, without a buffer, only counts the UTF-16 units, and the second
// fills a string of that size. The length is passed explicitly, so no terminating zero is counted.
// Empty text returns early because the API reports a zero length as an error, which would look
// like bad UTF-8 here.
std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        throw AutostartError("the program path is not valid UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    // A value someone wrote by hand may hold unpaired surrogates; they become U+FFFD, so the
    // command simply differs from ours and is rewritten.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            size, nullptr, nullptr);
    }
    return narrow;
}

// The status is printed in decimal, so access denied ends in "(error 5)".
[[noreturn]] void fail(const std::string& what, LSTATUS status) {
    throw AutostartError(what + " (error " + std::to_string(status) + ")");
}

// Closes the registry handle on every way out of a scope, including when fail() throws. Copying is
// deleted because two owners would close the same handle twice. A handle still null is left alone.
class Key {
public:
    Key() = default;
    ~Key() {
        if (handle != nullptr) {
            RegCloseKey(handle);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY handle = nullptr;
};

}  // namespace

bool StartupApprovalDisables(const std::vector<unsigned char>& value) {
    return !value.empty() && (value.front() & 1U) != 0;
}

RunKeyAutostartEntry::RunKeyAutostartEntry(std::wstring subKey, std::wstring valueName,
                                           std::wstring approvalKey)
    : _subKey(std::move(subKey)),
      _valueName(std::move(valueName)),
      _approvalKey(std::move(approvalKey)) {}

// A missing mark, one that is not binary or one that cannot be read counts as not switched off.
// The first call asks for the size, the second for the bytes.
bool RunKeyAutostartEntry::_switchedOffInSettings() const {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, _approvalKey.c_str(), _valueName.c_str(), RRF_RT_REG_BINARY,
                     nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
        return false;
    }
    std::vector<unsigned char> value(size);
    if (RegGetValueW(HKEY_CURRENT_USER, _approvalKey.c_str(), _valueName.c_str(), RRF_RT_REG_BINARY,
                     nullptr, value.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    value.resize(size);
    return StartupApprovalDisables(value);
}

void RunKeyAutostartEntry::_clearSwitchedOff() {
    Key key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, _approvalKey.c_str(), 0, KEY_SET_VALUE, &key.handle);
    if (status == ERROR_FILE_NOT_FOUND) {
        return;
    }
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(key.handle, _valueName.c_str());
    }
    // A value that does not exist is the normal case for an entry nobody switched off, so it
    // counts as success, like the missing key above.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        fail("cannot switch on the entry in Startup apps", status);
    }
}

std::string RunKeyAutostartEntry::location() const {
    return "HKEY_CURRENT_USER\\" + narrow(_subKey) + "\\" + narrow(_valueName);
}

std::optional<std::string> RunKeyAutostartEntry::command() const {
    Key key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, _subKey.c_str(), 0, KEY_QUERY_VALUE, &key.handle);
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (status != ERROR_SUCCESS) {
        fail("cannot open " + location(), status);
    }
    DWORD type = 0;
    DWORD size = 0;
    status = RegQueryValueExW(key.handle, _valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (status != ERROR_SUCCESS) {
        fail("cannot read " + location(), status);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        // Not a command Windows would run at log-on.
        return std::nullopt;
    }
    // The size is in bytes, and one spare character is added. For "a b" stored with its zero, 8
    // bytes give 5 characters; `read` goes in as 10, comes back as 8, and the loop below trims the
    // 4 characters to 3.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key.handle, _valueName.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(buffer.data()), &read);
    if (status != ERROR_SUCCESS) {
        fail("cannot read " + location(), status);
    }
    // The stored text may or may not carry its terminating zero.
    std::wstring value(buffer.data(), read / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') {
        value.pop_back();
    }
    if (value.empty()) {
        return std::nullopt;
    }
    // Switched off in Task Manager or Settings: Windows will not run it, so it is not on.
    if (_switchedOffInSettings()) {
        return std::nullopt;
    }
    return narrow(value);
}

std::string RunKeyAutostartEntry::commandFor(const std::string& programPath) const {
    // A Windows path holds no double quote, so quoting it whole is enough.
    return "\"" + programPath + "\" " + kAutostartArgument;
}

void RunKeyAutostartEntry::write(const std::string& programPath) {
    const std::wstring value = wide(commandFor(programPath));
    // Checked before the key is opened, so a command that is too long changes nothing in the
    // registry. The count is in UTF-16 units and includes the quotes, the space and the argument,
    // but not the terminating zero; exactly 260 still passes.
    if (value.size() > kLongestRunCommand) {
        throw AutostartError("the start command is " + std::to_string(value.size()) +
                             " characters long; Windows runs no Run command longer than " +
                             std::to_string(kLongestRunCommand));
    }
    Key key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, _subKey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key.handle, nullptr);
    if (status != ERROR_SUCCESS) {
        fail("cannot open " + location(), status);
    }
    // The size is in bytes and covers the terminating zero: 40 characters are stored as 82 bytes.
    status = RegSetValueExW(key.handle, _valueName.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        fail("cannot write " + location(), status);
    }
    // Switching it on here means on: a mark from Task Manager or Settings would keep it off.
    _clearSwitchedOff();
}

// Removing an entry that is not there succeeds. The Startup apps mark is not touched here; write()
// clears it.
void RunKeyAutostartEntry::remove() {
    Key key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, _subKey.c_str(), 0, KEY_SET_VALUE, &key.handle);
    if (status == ERROR_FILE_NOT_FOUND) {
        return;
    }
    if (status != ERROR_SUCCESS) {
        fail("cannot open " + location(), status);
    }
    status = RegDeleteValueW(key.handle, _valueName.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        fail("cannot remove " + location(), status);
    }
}

}  // namespace windows
}  // namespace quorvane::platform
