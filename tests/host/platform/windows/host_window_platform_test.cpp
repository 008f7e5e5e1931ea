// The host window's Windows pieces under a plain Win32 window: the console, COM, the title bar
// that follows the app theme, and the resources quorvane.exe carries (read back from a program
// built with them). Where Wine leaves a part of Windows out, the test says so in its output.
#include <windows.h>

#include <dwmapi.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_platform.h"
#include "host/platform/windows/windows_theme_setting.h"
#include "import_hook.h"
#include "windows_test_support.h"

namespace quorvane::host {
namespace {

using platform::windows_host::kAppsUseLightThemeName;
using platform::windows_host::kPersonalizeKeyPath;
using testing::AsAddress;
using testing::ImportHook;

// The SDK's value for DWMWA_USE_IMMERSIVE_DARK_MODE. Both the recorded calls and the read-back in
// ReadDarkMode are matched against it.
constexpr DWORD kUseImmersiveDarkMode = 20;

// The lock and console tests start this program as a child, and the resource tests open the same
// file for its data, so a change to the probe reaches all three groups.
std::filesystem::path ProbeProgram() {
    return testing::TestProgramDirectory() / L"host_window_probe.exe";
}

// --- one client per user ---------------------------------------------------------------------

DWORD ClaimInAnotherProcess() {
    // The path is quoted because CreateProcessW, given no separate application name, would
    // otherwise cut it at a space. The string is a non-const local because that call may write
    // into the buffer.
    std::wstring line = L"\"" + ProbeProgram().wstring() + L"\" --claim-instance";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        // A failed start is moved out of the range of the exit codes the tests expect (0 and 4): a
        // missing program file, Windows error 2, comes back as 1002.
        return 1000 + GetLastError();
    }
    CloseHandle(process.hThread);
    // Stays 2000 if the probe has not ended within the minute, so a hang reads differently from a
    // failed start.
    DWORD exitCode = 2000;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    CloseHandle(process.hProcess);
    return exitCode;
}

TEST(InstanceLockTest, ALaterStartFindsTheLockTakenUntilTheFirstEnds) {
    InstanceClaim first = ClaimInstance();
    ASSERT_EQ(first.outcome, InstanceClaim::Outcome::Taken);
    // The lock is not re-entrant: a second claim is refused even to the process that already holds
    // it.
    EXPECT_EQ(ClaimInstance().outcome, InstanceClaim::Outcome::HeldElsewhere);
    // Another process of the same user, as a second start of quorvane.exe.
    EXPECT_EQ(ClaimInAnotherProcess(), 4u);
    // Dropping the lock object is the release, so it has to come before the next probe is started.
    // That probe then gets the lock and exits with 0, and its end frees the lock again for the
    // last claim.
    first.lock.reset();
    EXPECT_EQ(ClaimInAnotherProcess(), 0u);
    EXPECT_EQ(ClaimInstance().outcome, InstanceClaim::Outcome::Taken);
}

// The name must begin with the user's SID (the "S-1-" form) and end with the session number, for
// example "-2" in session 2. Two users, or one user in two sessions, therefore get separate
// channels.
TEST(InstanceLockTest, TheChannelNameNamesTheUserAndTheSession) {
    const std::string name = InstanceChannelName();
    EXPECT_EQ(name.rfind("quorvane-instance-S-1-", 0), 0u) << name;
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_TRUE(name.ends_with("-" + std::to_string(session))) << name;
}

// --- title bar -----------------------------------------------------------------------------------

struct AttributeCall {
    DWORD attribute;
    BOOL value;
};
// Global because the replaced function is a plain function pointer with no room for a context.
// SetUp and the tests empty it before the step they want to look at.
std::vector<AttributeCall> g_attributeCalls;
// Not owned: it points at the fixture's hook between SetUp and TearDown. The recorder uses it
// without a null check, so it must be set before the library is called.
ImportHook* g_attributeHook = nullptr;

// Notes the call and passes it on unchanged, so the window really gets the attribute and
// expectDark can also ask the system about it.
HRESULT WINAPI RecordingSetWindowAttribute(HWND window, DWORD attribute, LPCVOID data, DWORD size) {
    // Neither TRUE nor FALSE: it stays in the record when the call brought no data or data of
    // another size, and so fails the comparison in expectDark.
    BOOL value = -1;
    if (data != nullptr && size == sizeof(BOOL)) {
        std::memcpy(&value, data, sizeof value);
    }
    g_attributeCalls.push_back({attribute, value});
    using Set = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    return g_attributeHook->original<Set>()(window, attribute, data, size);
}

// The user's theme value, put back at the end.
class PersonalizeValue {
public:
    PersonalizeValue() { _saved = platform::windows_host::ReadAppsUseLightTheme(); }
    // If nothing was read at the start, set() deletes the value, so a user without the setting
    // ends without it again.
    ~PersonalizeValue() { set(_saved); }
    PersonalizeValue(const PersonalizeValue&) = delete;
    PersonalizeValue& operator=(const PersonalizeValue&) = delete;

    // Static so that a test can change the value at will while the fixture's one instance keeps
    // the state to restore.
    static void set(std::optional<DWORD> value) {
        if (value) {
            RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKeyPath, kAppsUseLightThemeName,
                            REG_DWORD, &*value, sizeof(DWORD));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKeyPath, kAppsUseLightThemeName);
        }
    }

private:
    std::optional<DWORD> _saved;
};

// A plain top-level window that does what the host window does with theme messages.
LRESULT CALLBACK ThemedWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // IsThemeChangeMessage takes a whole MSG, while a window procedure gets only its first four
    // fields; the time and the cursor position are left at zero.
    const MSG native{window, message, wParam, lParam, 0, {0, 0}};
    if (IsThemeChangeMessage(&native)) {
        ApplyTitleBarTheme(reinterpret_cast<std::uintptr_t>(window));
    }
    // Theme messages go on to the default handling as well; applying the title bar does not use
    // them up.
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers its window class on construction and removes it on destruction, so windows can be made
// one after another under the same class name, on whichever thread needs one.
class PlainWindow {
public:
    PlainWindow() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ThemedWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        // The window is never shown, but it is top-level and unowned, which is enough to receive
        // messages sent to HWND_BROADCAST.
        _window = CreateWindowExW(0, kClassName, L"quorvane", WS_OVERLAPPEDWINDOW, 10, 10, 430, 860,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~PlainWindow() {
        if (_window != nullptr) {
            DestroyWindow(_window);
        }
        // Windows refuses to unregister a class while a window of it still exists, so this has to
        // follow DestroyWindow.
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    }
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

    HWND handle() const { return _window; }
    std::uintptr_t native() const { return reinterpret_cast<std::uintptr_t>(_window); }

private:
    static constexpr const wchar_t* kClassName = L"quorvane-test-plain-window";
    HWND _window = nullptr;
};

// What the system itself says the attribute is, where it can say it.
std::optional<BOOL> ReadDarkMode(HWND window) {
    BOOL value = FALSE;
    // A system that cannot report the attribute gives no value, which expectDark must be able to
    // tell from a reported FALSE.
    if (FAILED(DwmGetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof value))) {
        return std::nullopt;
    }
    return value;
}

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_attributeCalls.clear();
        _hook = std::make_unique<ImportHook>("dwmapi.dll", "DwmSetWindowAttribute",
                                             AsAddress(&RecordingSetWindowAttribute));
        // The recorder calls the real function through this pointer, so it is set before a test
        // body can reach ApplyTitleBarTheme.
        g_attributeHook = _hook.get();
        ASSERT_TRUE(_hook->installed()) << "the library does not call DwmSetWindowAttribute";
        ASSERT_NE(_window.handle(), nullptr);
    }
    void TearDown() override {
        g_attributeHook = nullptr;
        _hook.reset();
    }

    // The attribute as set last through the library, checked against the system's own answer
    // where the system gives one.
    void expectDark(std::optional<BOOL> dark, const char* what) {
        // Leaving the bar alone means no call at all; a call that sets FALSE would fail here too.
        if (!dark) {
            EXPECT_TRUE(g_attributeCalls.empty()) << what;
            return;
        }
        // Guards the back() calls below against an empty list. A failed ASSERT leaves only this
        // helper, so the calling test goes on to its next step.
        ASSERT_FALSE(g_attributeCalls.empty()) << what;
        EXPECT_EQ(g_attributeCalls.back().attribute, kUseImmersiveDarkMode) << what;
        EXPECT_EQ(g_attributeCalls.back().value, *dark) << what;
        const auto shown = ReadDarkMode(_window.handle());
        if (shown) {
            EXPECT_EQ(*shown, *dark) << what;
        } else if (testing::RunningUnderWine()) {
            // The Wine note is printed once per run of the program, although several cases come
            // through here.
            static bool told = false;
            if (told) {
                return;
            }
            told = true;
            std::cout << "[ wine    ] title bar"
                      << ": Wine does not implement DWMWA_USE_IMMERSIVE_DARK_MODE, so the title "
                         "bar's look cannot be read back; the value the window was given (dark, "
                         "light, left alone) is checked at the DwmSetWindowAttribute call\n";
        } else {
            // Outside Wine a system that gives no answer is a failure, so the recorded call alone
            // is not enough there.
            ADD_FAILURE() << what << ": the system does not report the title bar attribute";
        }
    }

    // The order of these members matters at the end: they are destroyed in reverse, so the window
    // is gone before the user's theme value is written back.
    PersonalizeValue _personalize;
    PlainWindow _window;
    std::unique_ptr<ImportHook> _hook;
};

TEST_F(TitleBarTest, FollowsAppsUseLightTheme) {
    struct Case {
        const char* what;
        std::optional<DWORD> value;
        std::optional<BOOL> dark;  // nothing: the title bar is left alone
    };
    // Only 0 asks for a dark bar. Both 1 and 2 give FALSE, and a missing value is a case of its
    // own, not the same as light.
    const std::vector<Case> cases = {
        {"dark apps (0)", 0, TRUE},
        {"light apps (1)", 1, FALSE},
        {"another number", 2, FALSE},
        {"value missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Without this a case could pass on its predecessor's call: the second and third rows both
        // expect FALSE.
        g_attributeCalls.clear();
        PersonalizeValue::set(c.value);
        ApplyTitleBarTheme(_window.native());
        expectDark(c.dark, c.what);
    }
    // A zero handle stands for no window; the library must then return without calling
    // DwmSetWindowAttribute.
    g_attributeCalls.clear();
    ApplyTitleBarTheme(0);
    EXPECT_TRUE(g_attributeCalls.empty()) << "no window";
}

TEST_F(TitleBarTest, FollowsAThemeChangeWhileTheWindowIsOpen) {
    PersonalizeValue::set(1);
    ApplyTitleBarTheme(_window.native());
    expectDark(FALSE, "light at creation");

    // The broadcast Windows sends when the user switches between light and dark apps.
    PersonalizeValue::set(0);
    g_attributeCalls.clear();
    DWORD_PTR result = 0;
    // For windows of the calling thread the procedure runs inside this call, so the bar is already
    // set when it returns. The abort flag and the limit of 5000 ms for each window keep another
    // program's hung window from blocking the test.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_ABORTIFHUNG, 5000,
                        &result);
    expectDark(TRUE, "dark after the ImmersiveColorSet broadcast");

    PersonalizeValue::set(1);
    g_attributeCalls.clear();
    // The message carries only zeros, so the light bar can come only from the registry value
    // written just before; that is why the value is set first.
    SendMessageW(_window.handle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    expectDark(FALSE, "light after a colorisation change");

    // Other settings changes leave the title bar alone.
    g_attributeCalls.clear();
    // SendMessageW returns after the window procedure has run, so the empty list below is a real
    // result and not a matter of timing.
    SendMessageW(_window.handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    // This one has a null area string, so it also shows that the check copes with a settings
    // change that names no area.
    SendMessageW(_window.handle(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_TRUE(g_attributeCalls.empty());
}

// The message number alone does not decide: three rows share WM_SETTINGCHANGE and only the one
// with the area "ImmersiveColorSet" counts. The colorisation message counts without an area.
TEST(ThemeChangeMessageTest, RecognisesOnlyThemeChanges) {
    struct Case {
        const char* what;
        UINT message;
        const wchar_t* area;
        bool change;
    };
    const std::vector<Case> cases = {
        {"app theme switched", WM_SETTINGCHANGE, L"ImmersiveColorSet", true},
        {"colorisation", WM_DWMCOLORIZATIONCOLORCHANGED, nullptr, true},
        {"other area", WM_SETTINGCHANGE, L"Environment", false},
        {"no area", WM_SETTINGCHANGE, nullptr, false},
        {"unrelated message", WM_PAINT, nullptr, false},
    };
    for (const auto& c : cases) {
        const MSG message{nullptr, c.message, 0, reinterpret_cast<LPARAM>(c.area), 0, {0, 0}};
        EXPECT_EQ(IsThemeChangeMessage(&message), c.change) << c.what;
    }
    // A null message must give false and not be read.
    EXPECT_FALSE(IsThemeChangeMessage(nullptr));
}

// --- COM -----------------------------------------------------------------------------------------

std::vector<std::string> g_events;
// Both point at hooks on the stack of the COM test. They are set before its thread starts and
// cleared after that thread has ended, so the recorders on that thread need no lock.
ImportHook* g_initialiseHook = nullptr;
ImportHook* g_uninitialiseHook = nullptr;

HRESULT WINAPI RecordingInitialise(LPVOID reserved, DWORD mode) {
    // The comparison is exact: COINIT_APARTMENTTHREADED (2) combined with another flag, such as
    // COINIT_DISABLE_OLE1DDE (4), makes 6 and is recorded as "other".
    g_events.push_back(mode == COINIT_APARTMENTTHREADED ? "CoInitializeEx(STA)"
                                                        : "CoInitializeEx(other)");
    using Initialise = HRESULT(WINAPI*)(LPVOID, DWORD);
    return g_initialiseHook->original<Initialise>()(reserved, mode);
}
void WINAPI RecordingUninitialise() {
    g_events.push_back("CoUninitialize");
    using Uninitialise = void(WINAPI*)();
    g_uninitialiseHook->original<Uninitialise>()();
}

// S_OK can also come back on a thread that never started COM, if the process has a multithreaded
// apartment. The answer is therefore about this thread only as long as no other thread has set one
// up.
bool ComInitialisedOnThisThread() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return CoGetApartmentType(&type, &qualifier) == S_OK;
}

// Written on the test's thread and read after it has ended. Empty means that COM was not up after
// PrepareProcess.
std::optional<APTTYPE> g_apartment;

// As the process's main thread does: prepare, a window lives and goes, finish.
DWORD WINAPI RunWindowBetweenPrepareAndFinish(LPVOID) {
    // This event, like "COM still up" below, is recorded only when something is wrong. It then
    // becomes an extra entry that breaks the comparison with the four expected ones.
    if (ComInitialisedOnThisThread()) {
        g_events.push_back("COM already up");
    }
    PrepareProcess();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (CoGetApartmentType(&type, &qualifier) == S_OK) {
        g_apartment = type;
    }
    {
        // The inner braces end the window's life here, so it is really destroyed before the next
        // event is recorded and before FinishProcess runs.
        PlainWindow window;
        g_events.push_back(window.handle() != nullptr ? "window created" : "window failed");
    }
    g_events.push_back("window destroyed");
    FinishProcess();
    // A second end (a late shutdown path) must not end COM a second time.
    FinishProcess();
    if (ComInitialisedOnThisThread()) {
        g_events.push_back("COM still up");
    }
    return 0;
}

TEST(ComTest, StartsBeforeTheWindowAndEndsAfterItOnceEach) {
    ImportHook initialise("ole32.dll", "CoInitializeEx", AsAddress(&RecordingInitialise));
    ImportHook uninitialise("ole32.dll", "CoUninitialize", AsAddress(&RecordingUninitialise));
    ASSERT_TRUE(initialise.installed() && uninitialise.installed());
    g_initialiseHook = &initialise;
    g_uninitialiseHook = &uninitialise;
    g_events.clear();
    g_apartment.reset();

    // COM belongs to a thread: a fresh one starts without it, as the process's main thread does.
    const HANDLE thread =
        CreateThread(nullptr, 0, RunWindowBetweenPrepareAndFinish, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Waiting for the thread is what makes it right to read g_events and g_apartment below without
    // a lock.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    g_initialiseHook = nullptr;
    g_uninitialiseHook = nullptr;

    // Comparing the whole list checks order and number together: a second CoUninitialize from the
    // repeated FinishProcess would be a fifth entry.
    EXPECT_EQ(g_events, (std::vector<std::string>{"CoInitializeEx(STA)", "window created",
                                                  "window destroyed", "CoUninitialize"}));
    ASSERT_TRUE(g_apartment.has_value());
    // Windows reports the first single-threaded apartment of a process as the main one, so which
    // of the two appears depends on what ran earlier in this process.
    EXPECT_TRUE(*g_apartment == APTTYPE_STA || *g_apartment == APTTYPE_MAINSTA) << *g_apartment;
}

// --- console -------------------------------------------------------------------------------------

struct ProbeRun {
    // The probe's own exit code, or 1000 plus the Windows error if it could not be started; in
    // that case the report stays empty.
    DWORD exitCode = 0;
    std::string report;
};

// The debugger's side of a run: takes the debugged process's events until it exits (or a minute
// has passed, when it is let go).
void DebugUntilExit(DWORD processId) {
    // This must run on the thread that created the process, because Windows delivers debug events
    // to that thread only.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    bool exited = false;
    while (!exited && GetTickCount64() < deadline) {
        DEBUG_EVENT event{};
        // Waiting a second at a time lets the loop look at the deadline even when no event comes;
        // a wait that runs out is no error.
        if (!WaitForDebugEvent(&event, 1000)) {
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The file handle in this event, and in the one for a loaded library, belongs to
                // the debugger and would leak if it were not closed.
                if (event.u.CreateProcessInfo.hFile != nullptr) {
                    CloseHandle(event.u.CreateProcessInfo.hFile);
                }
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile != nullptr) {
                    CloseHandle(event.u.LoadDll.hFile);
                }
                break;
            case EXCEPTION_DEBUG_EVENT:
                // Windows raises a breakpoint in a debugged process as it starts, and that one has
                // to be swallowed or it could end the probe. Other exceptions go back to the probe
                // for its own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                // Only noted here, because the exit event has to be continued like the others
                // before the process can finish ending.
                exited = true;
                break;
            default:
                break;
        }
        // The probe stands still from each event until this call, so every path through the switch
        // has to reach it.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    if (!exited) {
        // Detaching lets the probe run on without a debugger; RunProbe then waits for it up to a
        // minute more.
        DebugActiveProcessStop(processId);
    }
}

// Starts the probe as a GUI program is started from a console or from the desktop: without
// standard handles unless it is given some (output redirected by the parent).
ProbeRun RunProbe(const std::wstring& marker, DWORD flags, HANDLE output = nullptr) {
    // The folder must outlive the probe, which writes its report there; the report is read before
    // the folder object goes. A file is used because the standard streams are the very thing under
    // test.
    testing::TemporaryFolder folder(L"quorvane-probe");
    const auto report = folder.path() / L"report.txt";
    // The two paths are quoted, but the marker is not, so it has to be a single word.
    std::wstring line =
        L"\"" + ProbeProgram().wstring() + L"\" \"" + report.wstring() + L"\" " + marker;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag and null handles the child starts without standard output and error, instead
    // of being given this process's own.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    ProbeRun run;
    // Handles are inherited only when an output was given, and the caller must have made that
    // handle inheritable.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, output != nullptr, flags, nullptr,
                        nullptr, &startup, &process)) {
        run.exitCode = 1000 + GetLastError();
        return run;
    }
    // Events have to be served before the plain wait below: a debugged process stops at its first
    // one and would not end by itself.
    if ((flags & DEBUG_ONLY_THIS_PROCESS) != 0) {
        DebugUntilExit(process.dwProcessId);
    }
    WaitForSingleObject(process.hProcess, 60000);
    // If the wait ran out, this gives STILL_ACTIVE (259), which fails the callers' check for 0.
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.report = testing::ReadWholeFile(report);
    return run;
}

// Everything on the screen of this process's console.
std::wstring ConsoleText() {
    // CONOUT$ names the console's active screen buffer, so this works even when the test program's
    // own output is redirected.
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return {};
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (GetConsoleScreenBufferInfo(output, &info)) {
        // One character for each cell, so 80 columns by 25 rows make 2000. The cells are read row
        // after row without line breaks, so text that wraps at the right edge stays in one piece
        // for the search.
        text.resize(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwSize.Y));
        DWORD read = 0;
        ReadConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(text.size()), {0, 0},
                                    &read);
        // If the read fails the count is still 0, and the result is an empty text.
        text.resize(read);
    }
    CloseHandle(output);
    return text;
}

// A console of this process's own for the time of a test, as a command prompt has one.
class OwnConsole {
public:
    OwnConsole() {
        // A process can have only one console, and AllocConsole fails while it still has one. The
        // earlier console is not attached again afterwards.
        FreeConsole();
        _ok = AllocConsole() != FALSE;
    }
    ~OwnConsole() { FreeConsole(); }
    OwnConsole(const OwnConsole&) = delete;
    OwnConsole& operator=(const OwnConsole&) = delete;
    bool ok() const { return _ok; }

private:
    bool _ok = false;
};

const std::vector<std::string> kMarkerLines = {"marker-printf", "marker-cout", "marker-stderr"};

TEST(ConsoleTest, OutputReachesTheParentConsole) {
    OwnConsole console;
    ASSERT_TRUE(console.ok());
    const auto run = RunProbe(L"marker", 0);
    ASSERT_EQ(run.exitCode, 0u);
    // The probe's text is still there after it has ended, because this process keeps the console
    // open until the end of the test.
    const std::wstring screen = ConsoleText();
    if (run.report == "console=1 reopened=stdout:CONOUT$:w:ok,stderr:CONOUT$:w:ok\n") {
        for (const auto& line : kMarkerLines) {
            EXPECT_NE(screen.find(std::wstring(line.begin(), line.end())), std::wstring::npos)
                << line << " is missing on the console";
        }
    } else if (testing::RunningUnderWine() &&
               run.report ==
                   "console=1 reopened=stdout:CONOUT$:w:failed,stderr:CONOUT$:w:failed\n") {
        std::cout << "[ wine    ] the probe was on this console and reopened standard output and "
                     "standard error on CONOUT$, but Wine's C runtime fails freopen on a standard "
                     "stream that started without a descriptor (Windows' does not), so the "
                     "printed lines cannot be shown reaching the console under Wine\n";
    } else {
        ADD_FAILURE() << "the probe reported " << run.report;
    }
}

TEST(ConsoleTest, OutputRedirectedByTheParentStaysRedirected) {
    OwnConsole console;
    ASSERT_TRUE(console.ok());
    testing::TemporaryFolder folder(L"quorvane-redirect");
    const auto path = folder.path() / L"output.txt";
    // The TRUE makes the handle inheritable; without it the number passed to the probe would mean
    // nothing in that process.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Append access without ordinary write access sends each write to the end of the file, so
    // output and error, which share this handle, cannot overwrite one another.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const auto run = RunProbe(L"marker", 0, file);
    CloseHandle(file);
    ASSERT_EQ(run.exitCode, 0u);
    // A console was attached, yet neither stream was reopened: output that already has a
    // destination is left as it is.
    EXPECT_EQ(run.report, "console=1 reopened=\n");
    const std::string output = testing::ReadWholeFile(path);
    for (const auto& line : kMarkerLines) {
        EXPECT_NE(output.find(line), std::string::npos) << line << " is missing in the file";
    }
}

// DETACHED_PROCESS keeps the probe away from a console this process may have, so the result does
// not depend on where the tests are started.
TEST(ConsoleTest, NoConsoleWithoutAParentConsoleOrADebugger) {
    // Started from the desktop: no console to attach to, and no debugger.
    const auto run = RunProbe(L"marker", DETACHED_PROCESS);
    ASSERT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.report, "console=0 reopened=\n");
}

TEST(ConsoleTest, UnderADebuggerWithoutAConsoleOneIsCreated) {
    const auto run = RunProbe(L"marker", DETACHED_PROCESS | DEBUG_ONLY_THIS_PROCESS);
    ASSERT_EQ(run.exitCode, 0u);
    // Only the report can be checked here: the new console belongs to the probe and is gone once
    // it has ended, so there is no screen to read.
    if (run.report == "console=1 reopened=stdout:CONOUT$:w:ok,stderr:CONOUT$:w:ok\n") {
        return;
    }
    if (testing::RunningUnderWine() &&
        run.report == "console=1 reopened=stdout:CONOUT$:w:failed,stderr:CONOUT$:w:failed\n") {
        std::cout << "[ wine    ] under a debugger the probe created a console and reopened "
                     "standard output and standard error on it; Wine's freopen fails on streams "
                     "that started without a descriptor, as above\n";
        return;
    }
    ADD_FAILURE() << "the probe reported " << run.report;
}

// --- resources -----------------------------------------------------------------------------------

class ProbeResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as data only: no code of the probe runs and its imports are not resolved; just
        // its resources can be reached.
        _module = LoadLibraryExW(ProbeProgram().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(_module, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (_module != nullptr) {
            FreeLibrary(_module);
        }
    }
    // The view points into the loaded module and is valid only until TearDown frees it. A resource
    // that is not there gives an empty view.
    std::string_view resource(LPCWSTR name, LPCWSTR type) const {
        const HRSRC found = FindResourceW(_module, name, type);
        if (found == nullptr) {
            return {};
        }
        const HGLOBAL loaded = LoadResource(_module, found);
        return {static_cast<const char*>(LockResource(loaded)), SizeofResource(_module, found)};
    }

    HMODULE _module = nullptr;
};

TEST_F(ProbeResources, VersionReadsBackAs1_0_22_22) {
    const std::wstring path = ProbeProgram().wstring();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    // VerQueryValueW hands out pointers into the info buffer, here and for the texts below, so the
    // buffer must stay alive and unchanged for the rest of the test.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two parts of 16 bits: 1.0 is stored as 0x00010000 and 22.22 as 0x00160016.
    const std::array<DWORD, 4> file = {
        HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
        HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    const std::array<DWORD, 4> product = {
        HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
        HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS)};
    EXPECT_EQ(file, (std::array<DWORD, 4>{1, 0, 22, 22}));
    EXPECT_EQ(product, (std::array<DWORD, 4>{1, 0, 22, 22}));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct Text {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Text& t :
         {Text{L"FileVersion", L"1.0.22+22"}, Text{L"ProductVersion", L"1.0.22+22"},
          Text{L"ProductName", L"quorvane"}, Text{L"OriginalFilename", L"quorvane.exe"}}) {
        wchar_t* value = nullptr;
        // The block name joins the language (0409, US English) and the code page (04e4, that is
        // 1252). The texts are found only if the resource was built with the same pair.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + t.name;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), std::wstring(t.value));
    }
}

TEST_F(ProbeResources, ManifestAsksForNoElevationAndPerMonitorV2) {
    // Type 24 is RT_MANIFEST, and 1 is the name under which Windows looks for a program's own
    // manifest when it starts a process.
    const std::string manifest(resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    // Windows 10 and later.
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);

    // What the system's own manifest reader makes of it: a manifest it cannot parse gives no
    // activation context.
    const std::wstring path = ProbeProgram().wstring();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // Without this flag lpResourceName is ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the manifest does not parse: " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    SIZE_T written = 0;
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel,
                             sizeof runLevel, &written));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(runLevel.UiAccess);

    wchar_t awareness[64] = {};
    // The 64 counts characters, not bytes, and must match the array above.
    ASSERT_TRUE(QueryActCtxSettingsW(0, context,
                                     L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                     L"dpiAwareness", awareness, 64, &written));
    EXPECT_EQ(std::wstring(awareness), L"PerMonitorV2");
    ReleaseActCtx(context);
}

#pragma pack(push, 2)
// Packed to 2 bytes the entry is 14 bytes long, as it is stored in the resource. With default
// alignment the DWORD would round it up to 16, and every entry after the first would be read from
// the wrong place.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

std::uint32_t BigEndian32(const char* bytes) {
    // Read as unsigned, since a plain char of 0x80 or more could be widened with its sign and
    // spoil the higher bytes. The bytes 00 00 01 00 give 256.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

// The CRC-32 that PNG uses for its chunks, worked out bit by bit; the images are small enough to
// do without a table.
std::uint32_t Crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The size of a PNG image whose every chunk is intact, or nothing.
std::optional<std::uint32_t> PngSquareSize(std::string_view image) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    // An image shorter than 8 bytes gives a shorter piece, which is unequal and is turned away
    // here. The explicit 8 leaves out the literal's closing zero.
    if (image.substr(0, 8) != std::string_view(kSignature, 8)) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> size;
    std::size_t at = 8;
    bool ended = false;
    while (!ended) {
        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. The position never
        // passes the end of the image, so the subtraction cannot wrap.
        if (image.size() - at < 12) {
            return std::nullopt;
        }
        const std::uint32_t length = BigEndian32(image.data() + at);
        // The length comes from the file and may be huge; comparing it with what is left avoids a
        // sum that could overflow.
        if (image.size() - at - 12 < length) {
            return std::nullopt;
        }
        // The checksum covers the type and the data but not the length, so the body starts 4 bytes
        // into the chunk.
        const std::string_view body = image.substr(at + 4, 4 + length);
        if (Crc32(body) != BigEndian32(image.data() + at + 8 + length)) {
            return std::nullopt;
        }
        // In the body the width follows the 4 bytes of the type and the height follows the width;
        // a length of 8 or more ensures that both are there.
        if (body.substr(0, 4) == "IHDR" && length >= 8) {
            const std::uint32_t width = BigEndian32(body.data() + 4);
            if (width != BigEndian32(body.data() + 8)) {
                return std::nullopt;
            }
            size = width;
        }
        ended = body.substr(0, 4) == "IEND";
        // A first IHDR chunk with its 13 bytes of data moves the position from 8 to 33.
        at += 12 + length;
    }
    // Bytes left over after IEND make the image count as damaged. An image without an IHDR chunk
    // gives nothing either, as no size was set.
    return at == image.size() ? size : std::nullopt;
}

TEST_F(ProbeResources, IconGroupHoldsTheDrawnSizes) {
    // The macro comes from the build and expands to a list of numbers. The order counts, because
    // the sizes are compared as a sequence at the end.
    const std::vector<std::uint32_t> expected = {QUORVANE_ICON_SIZES};
    const std::string_view group = resource(MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14));
    ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no icon group 101";
    GroupIconHeader header{};
    // Copied out rather than cast, because nothing promises that the resource data is aligned for
    // these structures.
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    // An exact match, which also keeps the copies in the loop inside the resource: the header is 6
    // bytes, so three images need 6 + 3 * 14 = 48.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
    std::vector<std::uint32_t> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        // One byte cannot hold 256, so the icon format writes it as 0.
        const std::uint32_t size = entry.width == 0 ? 256 : entry.width;
        sizes.push_back(size);
        EXPECT_EQ(entry.height == 0 ? 256u : entry.height, size);
        EXPECT_EQ(entry.colours, 0);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, 32);
        // The group holds only descriptions; each picture is a resource of its own, of type 3
        // (RT_ICON), found by the id in its entry.
        const std::string_view image = resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));
        EXPECT_EQ(image.size(), entry.bytes) << size;
        // An empty result is unequal to any number, so this one check catches a damaged image, one
        // that is not square and one of the wrong size.
        EXPECT_EQ(PngSquareSize(image), size) << "image " << size << " is not an intact PNG";
    }
    EXPECT_EQ(sizes, expected);

    // Goes through the system's own loader, which picks or scales an image from the group for 32
    // by 32. The icon is not a shared one, so it has to be destroyed below.
    const HANDLE icon = LoadImageW(_module, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0);
    EXPECT_NE(icon, nullptr) << "the system cannot load icon 101";
    if (icon != nullptr) {
        DestroyIcon(static_cast<HICON>(icon));
    }
}

}  // namespace
}  // namespace quorvane::host
