// A failed update restores the program that was installed, and the installer leaves a mark with
// the reason; the restored program tells the user once, in words they can act on.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "host/host_platform.h"
#include "host/platform/windows/update_notice.h"
#include "host/platform/windows/windows_text.h"

namespace quorvane::platform::windows_host {

// Joins outcome, kept version and advice: "space" with "1.0.22" names 1.0.22 and asks the user to
// free disk space. An empty version becomes a general phrase for the previous one.
std::wstring UpdateFailureNotice(const std::wstring& reason, const std::wstring& keptVersion) {
    std::wstring text = L"更新未完成，已恢复到 ";
    text += keptVersion.empty() ? std::wstring(L"之前的版本") : keptVersion;
    text += L"。";
    if (reason == L"space") {
        text += L"安装位置所在的磁盘空间不足，请清理磁盘后在“检查更新”中重新下载并安装。";
    } else if (reason == L"files") {
        text += L"有文件正被其他程序占用（例如杀毒软件），请稍后在“检查更新”中重新下载并安装。";
    } else {
        text += L"请稍后在“检查更新”中重新下载并安装。";
    }
    return text;
}

std::optional<std::wstring> TakeUpdateFailureNotice() {
    HKEY key = nullptr;
    // Set access is asked for up front because the mark must be deleted after it is read.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::wstring> notice;
    // The first query fetches only type and size. The size is in bytes, so 256 allows 128 UTF-16
    // units.
    if (::RegQueryValueExW(key, kUpdateMark, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size <= 256) {
        // Registry strings may lack a terminator, hence one spare character: "space" stored with
        // its null is 12 bytes, giving 12 / 2 + 1 = 7 characters.
        std::wstring reason(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read = static_cast<DWORD>(reason.size() * sizeof(wchar_t));
        if (::RegQueryValueExW(key, kUpdateMark, nullptr, &type,
                               reinterpret_cast<BYTE*>(reason.data()), &read) == ERROR_SUCCESS) {
            // Cuts those 7 characters back to 5; trailing nulls would make the comparison with
            // "space" fail.
            reason.resize(::wcsnlen(reason.c_str(), reason.size()));
            if (::RegDeleteValueW(key, kUpdateMark) == ERROR_SUCCESS) {
                notice = UpdateFailureNotice(reason, OwnProgramVersion());
            }
        }
    } else if (::RegQueryValueExW(key, kUpdateMark, nullptr, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS) {
        // Not a mark this program wrote: it goes without a word.
        ::RegDeleteValueW(key, kUpdateMark);
    }
    ::RegCloseKey(key);
    return notice;
}

std::wstring OwnProgramVersion() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A truncated path returns the full buffer length, so that counts as failure too.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path, 0, size, data.data())) {
        return {};
    }
    // Will point into data, so the buffer must outlive every use of it.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) ||
        info == nullptr || infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    // Each half of a DWORD is one part: 0x00010000 and 0x00160000 give "1.0.22". The fourth part
    // is left out.
    return std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwProductVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwProductVersionLS));
}

}  // namespace quorvane::platform::windows_host

namespace quorvane::host {

// Taking the notice consumes the mark, so a later call finds nothing unless a new mark was
// written.
std::optional<std::string> TakeStartNotice() {
    const std::optional<std::wstring> notice = platform::windows_host::TakeUpdateFailureNotice();
    if (!notice.has_value()) {
        return std::nullopt;
    }
    return platform::windows_host::Utf16ToUtf8(*notice);
}

}  // namespace quorvane::host
