#include "host/platform/windows/windows_base_directory.h"

#include <windows.h>

namespace quorvane::platform::windows_host {

std::wstring DirectoryOfPath(std::wstring_view path) {
    const auto separator = path.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos) {
        return L".";
    }
    return std::wstring(path.substr(0, separator));
}

std::wstring ExecutableDirectory() {
    // MAX_PATH covers the usual installation; a deeper one (long paths enabled) gets a larger
    // buffer instead of a truncated path that would point at the wrong folder.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0) {
            return L".";
        }
        if (length < capacity) {
            buffer.resize(length);
            return DirectoryOfPath(buffer);
        }
        if (capacity >= 32768) {
            return L".";
        }
        buffer.resize(static_cast<std::size_t>(capacity) * 2);
    }
}

}  // namespace quorvane::platform::windows_host
