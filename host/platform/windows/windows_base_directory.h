#pragma once

#include <string>
#include <string_view>

namespace quorvane::platform::windows_host {

// The part of an executable's path before its last backslash or slash; "." when it has neither.
std::wstring DirectoryOfPath(std::wstring_view path);

// The folder of the running executable (the host's base directory), or "." when the module path
// cannot be read.
std::wstring ExecutableDirectory();

}  // namespace quorvane::platform::windows_host
