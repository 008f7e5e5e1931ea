#pragma once

#include <optional>
#include <string>

// What the installer leaves behind when an update could not be finished, and the one notice the
// restored program shows about it.
namespace quorvane::platform::windows_host {

// The installer's mark: HKCU\Software\quorvane, value "UpdateNotFinished", holding why.
inline constexpr wchar_t kProductKey[] = L"Software\\quorvane";
inline constexpr wchar_t kUpdateMark[] = L"UpdateNotFinished";

// The notice for a mark's reason ("space", "files" or anything else an older installer wrote)
// and the version of the program that was kept, such as "1.0.22".
std::wstring UpdateFailureNotice(const std::wstring& reason, const std::wstring& keptVersion);

// Reads and removes the mark; the notice once, or nothing when there was no mark or it could not
// be removed (a mark that stays would be shown at every start).
std::optional<std::wstring> TakeUpdateFailureNotice();

// The version in this program's own version resource, as "1.0.22"; empty when it has none.
std::wstring OwnProgramVersion();

}  // namespace quorvane::platform::windows_host
