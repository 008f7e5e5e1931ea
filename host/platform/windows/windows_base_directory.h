#pragma once

#include <string>
#include <string_view>

namespace quorvane::platform::windows_host {

// The part of an executable's path before its last backslash or slash; "." when it has neither.
// A root keeps its separator ("D:\" for "D:\quorvane.exe"), so joining a name to it stays
// inside the root.
std::wstring DirectoryOfPath(std::wstring_view path);

// The folder of the running executable (the host's base directory), or "." when the module path
// cannot be read.
std::wstring ExecutableDirectory();
// The running executable's full path; empty when it cannot be read.
std::wstring ExecutablePath();

}  // namespace quorvane::platform::windows_host
