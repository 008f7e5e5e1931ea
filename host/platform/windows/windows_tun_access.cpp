/*
 * Derives access to global mode from whether this process is elevated, and obtains it by starting
 * the program again through the shell. A grant leaves the running process as it is: the elevated
 * copy is a second process, told by its arguments to take over. Neither check nor grant uses the
 * path it is given.
 */
#include "host/platform/windows/windows_tun_access.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "host/platform/windows/windows_base_directory.h"
#include "host/platform/windows/windows_text.h"

namespace quorvane::platform::windows_host {

using tunnel::TunAccess;
using tunnel::TunGrantOutcome;
using tunnel::TunGrantResult;

bool ProcessIsElevated() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    ::CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
}

std::wstring RelaunchParameters() {
    // The arguments are joined without quotes, so neither constant may contain a space.
    return Utf8ToUtf16(tunnel::kTakeOverArgument) + L" " +
           Utf8ToUtf16(tunnel::kConnectGlobalArgument);
}

WindowsTunAccess::WindowsTunAccess(WindowsTunAccessOptions options)
    : _options(std::move(options)) {}

TunAccess WindowsTunAccess::check(const std::filesystem::path&) {
    return tunnel::DecideWindowsTunAccess(_options.isElevated ? _options.isElevated()
                                                              : ProcessIsElevated());
}

TunGrantResult WindowsTunAccess::grant(const std::filesystem::path&) {
    const std::wstring program = _options.program.empty() ? ExecutablePath() : _options.program;
    if (program.empty()) {
        return {TunGrantOutcome::Failed, "The program's own path cannot be read."};
    }
    const std::wstring directory = DirectoryOfPath(program);
    // The structure below only points to these strings, so they stay named locals until the shell
    // call returns.
    const std::wstring parameters = RelaunchParameters();
    // The shell may hand the start to its extensions, which want COM on the calling thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Returns once the process is created; the system's own error boxes stay away, the page
    // says what happened.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // This verb asks the system to start the program elevated.
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool started = ::ShellExecuteExW(&info) != FALSE;
    // Read the error before CoUninitialize, which could overwrite it.
    const DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
    // S_FALSE, for a thread already initialized, also counts as success and needs its matching
    // CoUninitialize; a failed call, as on a thread in another mode, must not get one.
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    if (started) {
        return {TunGrantOutcome::Relaunched, {}};
    }
    // A refused consent prompt arrives as this error, and is reported as the user's choice rather
    // than as a failure.
    if (error == ERROR_CANCELLED) {
        return {TunGrantOutcome::Declined, {}};
    }
    return {TunGrantOutcome::Failed, "ShellExecuteExW failed with error " + std::to_string(error)};
}

}  // namespace quorvane::platform::windows_host
