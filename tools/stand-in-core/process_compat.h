#pragma once

// What the stand-in needs of its own process, the same on POSIX and Windows: its arguments, its
// command line and working folder as text, its environment, and a way to say it is running.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "socket_compat.h"

#ifdef _WIN32
// After winsock2.h (through socket_compat.h), which windows.h would otherwise displace.
#include <shellapi.h>
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace quorvane::stand_in {

// A path as UTF-8 text.
inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

inline std::wstring WideEnvironment(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    std::wstring value(1024, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) {
        return {};
    }
    value.resize(length);
    return value;
}

// The arguments after the program name, read from the wide command line, so a path outside the
// ANSI code page still opens.
inline std::vector<std::filesystem::path> Arguments(int, char**) {
    std::vector<std::filesystem::path> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(split[i]);
    }
    LocalFree(split);
    return arguments;
}

// The command line exactly as the starting process wrote it.
inline std::string CommandLineText(int, char**) {
    return Utf8(GetCommandLineW());
}

inline std::string Environment(const char* name) {
    return Utf8(WideEnvironment(name));
}

inline std::filesystem::path EnvironmentPath(const char* name) {
    return std::filesystem::path(WideEnvironment(name));
}

// Sets the named event the starter waits on: loading a program under Wine takes a good part of
// a second, which the starter should not count against the core.
inline void SignalStarted(const char* variable) {
    const std::wstring name = WideEnvironment(variable);
    if (name.empty()) {
        return;
    }
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
        SetEvent(event);
        CloseHandle(event);
    }
}
#else
inline std::vector<std::filesystem::path> Arguments(int argc, char** argv) {
    std::vector<std::filesystem::path> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

// The arguments joined by spaces; POSIX has no command line of its own.
inline std::string CommandLineText(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        line += (i ? " " : "");
        line += argv[i];
    }
    return line;
}

inline std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline std::filesystem::path EnvironmentPath(const char* name) {
    return std::filesystem::path(Environment(name));
}

// Starters on POSIX do not wait for the program to load.
inline void SignalStarted(const char*) {}
#endif

}  // namespace quorvane::stand_in
