/*
 * Converts between UTF-16 and UTF-8 and splits a command line into UTF-8 arguments. Each
 * conversion calls the system twice, first to measure and then to fill a string of that size.
 * Empty text stands for both empty input and failure, so a caller that must tell them apart checks
 * its input first.
 */
#include "host/platform/windows/windows_text.h"

#include <windows.h>
// windows.h first: shellapi.h depends on its types.
#include <shellapi.h>

#include <climits>

namespace quorvane::platform::windows_host {

std::string Utf16ToUtf8(std::wstring_view text) {
    // The system functions take the length as an int and treat a length of 0 as an error.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate an error instead of U+FFFD.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    // The length was passed explicitly, so the size counts no terminator: one "é" gives 2 bytes.
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, result.data(), size,
                            nullptr, nullptr) != size) {
        return {};
    }
    return result;
}

std::wstring Utf8ToUtf16(std::string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, result.data(),
                            size) != size) {
        return {};
    }
    return result;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine) {
    std::vector<std::string> arguments;
    if (commandLine == nullptr) {
        return arguments;
    }
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr) {
        return arguments;
    }
    // The first entry is the program itself.
    for (int i = 1; i < count; ++i) {
        // An argument that fails to convert still takes its place, so the later ones keep their
        // positions.
        arguments.push_back(Utf16ToUtf8(split[i]));
    }
    // The pointers and their texts share one block, freed only after the last conversion.
    LocalFree(split);
    return arguments;
}

std::vector<std::string> ProcessArguments() {
    return ArgumentsFromCommandLine(GetCommandLineW());
}

}  // namespace quorvane::platform::windows_host
