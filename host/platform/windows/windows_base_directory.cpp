#include "host/platform/windows/windows_base_directory.h"

#include <windows.h>

namespace quorvane::platform::windows_host {

std::wstring DirectoryOfPath(std::wstring_view path) {
    const auto separator = path.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos) {
        return L".";
    }
    std::wstring directory(path.substr(0, separator));
    // "D:" alone names the current folder of drive D:, so "D:" joined with "bin" would be
    // "D:bin", a path relative to that folder; an empty folder would make the join relative to
    // the working folder. A root therefore keeps its separator.
    const bool driveRoot = directory.size() == 2 && directory[1] == L':';
    if (directory.empty() || driveRoot) {
        directory = path.substr(0, separator + 1);
    }
    return directory;
}

std::wstring ExecutableDirectory() {
    const std::wstring path = ExecutablePath();
    return path.empty() ? std::wstring(L".") : DirectoryOfPath(path);
}

std::wstring ExecutablePath() {
    // MAX_PATH covers the usual installation; a deeper one (long paths enabled) gets a larger
    // buffer instead of a truncated path that would point at the wrong folder.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0) {
            return {};
        }
        if (length < capacity) {
            buffer.resize(length);
            return buffer;
        }
        if (capacity >= 32768) {
            return {};
        }
        buffer.resize(static_cast<std::size_t>(capacity) * 2);
    }
}

}  // namespace quorvane::platform::windows_host
