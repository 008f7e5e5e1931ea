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

// Sends a standard stream to the new console; falls back to duplicating the standard output
// descriptor when the console cannot be opened by name.
void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        _dup2(_fileno(stdout), descriptor);
    }
}

void attachConsole() {
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Started from a console: our output goes there; nothing else to set up.
        return;
    }
    if (!::IsDebuggerPresent()) {
        // Started normally: no console is shown.
        return;
    }
    if (!::AllocConsole()) {
        return;
    }
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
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

// Closing, logging off and shutting down reach the window as messages; there is no signal to
// turn into a descriptor.
int TerminationRequestDescriptor() {
    return -1;
}
void DrainTerminationRequests() {}

}  // namespace quorvane::host
