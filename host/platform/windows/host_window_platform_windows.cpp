// The host window's operating-system pieces on Windows: the console, COM, and a title bar that
// follows the user's light or dark app theme.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <dwmapi.h>
#include <objbase.h>
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <iostream>

#include "host/host_platform.h"
#include "host/platform/windows/windows_text.h"
#include "host/platform/windows/windows_theme_setting.h"

namespace quorvane::host {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;

bool g_comInitialised = false;

// Sends a standard stream to the console this process is attached to.
bool reopenOnConsole(FILE* stream) {
    return std::freopen("CONOUT$", "w", stream) != nullptr;
}

// The same for a console of our own; falls back to duplicating the standard output descriptor
// when the console cannot be opened by name.
void reopenOnOwnConsole(FILE* stream, int descriptor) {
    if (!reopenOnConsole(stream)) {
        _dup2(_fileno(stdout), descriptor);
    }
}

// Whether the standard handle leads nowhere: a GUI program started from a console gets none, and
// its output would be lost even once it is attached to that console.
bool hasNoStandardHandle(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

void attachConsole() {
    // Taken before attaching: output the parent redirected to a file or a pipe stays there.
    const bool outputUnset = hasNoStandardHandle(STD_OUTPUT_HANDLE);
    const bool errorUnset = hasNoStandardHandle(STD_ERROR_HANDLE);
    // A process that already has its parent's console is refused with ERROR_ACCESS_DENIED; it is
    // in the same place as one that attached.
    if (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED) {
        // Started from a console: the output that has no target of its own goes there.
        if (outputUnset) {
            reopenOnConsole(stdout);
        }
        if (errorUnset) {
            reopenOnConsole(stderr);
        }
        if (outputUnset || errorUnset) {
            std::ios::sync_with_stdio();
        }
        return;
    }
    if (!::IsDebuggerPresent()) {
        // Started normally: no console is shown.
        return;
    }
    if (!::AllocConsole()) {
        return;
    }
    reopenOnOwnConsole(stdout, 1);
    reopenOnOwnConsole(stderr, 2);
    std::ios::sync_with_stdio();
}

}  // namespace

void PrepareProcess() {
    attachConsole();
    g_comInitialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void FinishProcess() {
    if (g_comInitialised) {
        ::CoUninitialize();
        g_comInitialised = false;
    }
}

std::vector<std::string> CommandLineArguments(int, char**) {
    return platform::windows_host::ProcessArguments();
}

void ApplyTitleBarTheme(std::uintptr_t nativeWindow) {
    const HWND window = reinterpret_cast<HWND>(nativeWindow);
    if (window == nullptr) {
        return;
    }
    const std::optional<bool> dark = platform::windows_host::PrefersDarkTitleBar();
    if (!dark.has_value()) {
        // Unreadable preference: the title bar keeps its default look.
        return;
    }
    const BOOL value = *dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof(value));
}

bool IsThemeChangeMessage(const void* nativeMessage) {
    const auto* message = static_cast<const MSG*>(nativeMessage);
    if (message == nullptr) {
        return false;
    }
    if (message->message == WM_DWMCOLORIZATIONCOLORCHANGED) {
        return true;
    }
    // Switching between light and dark apps arrives as a settings change named
    // "ImmersiveColorSet"; the colorisation message alone does not always follow it.
    if (message->message == WM_SETTINGCHANGE && message->lParam != 0) {
        const auto* area = reinterpret_cast<const wchar_t*>(message->lParam);
        return ::lstrcmpW(area, L"ImmersiveColorSet") == 0;
    }
    return false;
}

bool IsEndSessionMessage(const void* nativeMessage) {
    const auto* message = static_cast<const MSG*>(nativeMessage);
    // wParam false: the end was called off by another program, and this one goes on.
    return message != nullptr && message->message == WM_ENDSESSION && message->wParam != 0;
}

std::uint32_t AllowChannelPeerToComeForward(std::intptr_t channelHandle) {
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(channelHandle), &server) ||
        server == 0 || !::AllowSetForegroundWindow(server)) {
        return 0;
    }
    return server;
}

// Closing, logging off and shutting down reach the window as messages; there is no signal to
// turn into a descriptor.
int TerminationRequestDescriptor() {
    return -1;
}
void DrainTerminationRequests() {}

}  // namespace quorvane::host
