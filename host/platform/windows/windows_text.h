#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform::windows_host {

// UTF-16 to UTF-8 with invalid input rejected: a text holding an unpaired surrogate converts to
// empty text rather than to replacement characters.
std::string Utf16ToUtf8(std::wstring_view text);

// UTF-8 to UTF-16 with invalid input rejected: malformed UTF-8 converts to empty text.
std::wstring Utf8ToUtf16(std::string_view text);

// The arguments of a command line after the program name, each converted to UTF-8; an argument
// that cannot be converted becomes empty text. Empty when the line cannot be split.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* commandLine);

// The same for the running process's own command line.
std::vector<std::string> ProcessArguments();

}  // namespace quorvane::platform::windows_host
