// Global mode's rights on Windows: the token's elevation, and starting an elevated copy through
// the shell. Under Wine every process counts as elevated and no consent prompt exists, so the
// answers a real system gives are chosen through the seam and the shell's call is watched.
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "host/platform/windows/windows_base_directory.h"
#include "host/platform/windows/windows_tun_access.h"
#include "import_hook.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {
namespace {

using testing::AsAddress;
using testing::ImportHook;
using tunnel::TunAccessReason;
using tunnel::TunGrantOutcome;

TEST(WindowsTunAccess, FollowsTheProcessElevation) {
    for (const bool elevated : {true, false}) {
        WindowsTunAccessOptions options;
        options.isElevated = [elevated] { return elevated; };
        const tunnel::TunAccess access = WindowsTunAccess(options).check("bin\\sing-box.exe");
        EXPECT_EQ(access.allowed, elevated);
        EXPECT_EQ(access.reason,
                  elevated ? TunAccessReason::Elevated : TunAccessReason::NotElevated);
    }
    // The token's own answer, whatever it is here, decides when no seam is set.
    EXPECT_EQ(WindowsTunAccess().check("bin\\sing-box.exe").allowed, ProcessIsElevated());
    if (testing::RunningUnderWine()) {
        std::cout << "[ wine    ] every process counts as elevated here (the token says "
                  << (ProcessIsElevated() ? "elevated" : "not elevated")
                  << "); an ordinary user's refused answer is chosen through the seam\n";
    }
}

struct ShellCall {
    std::wstring verb;
    std::wstring file;
    std::wstring parameters;
    std::wstring directory;
    bool noUi = false;
};
ShellCall g_call;
DWORD g_answer = ERROR_SUCCESS;

BOOL WINAPI RecordingShellExecute(SHELLEXECUTEINFOW* info) {
    g_call.verb = info->lpVerb ? info->lpVerb : L"";
    g_call.file = info->lpFile ? info->lpFile : L"";
    g_call.parameters = info->lpParameters ? info->lpParameters : L"";
    g_call.directory = info->lpDirectory ? info->lpDirectory : L"";
    g_call.noUi = (info->fMask & SEE_MASK_FLAG_NO_UI) != 0;
    if (g_answer == ERROR_SUCCESS) {
        return TRUE;
    }
    SetLastError(g_answer);
    return FALSE;
}

TEST(WindowsTunAccess, AsksTheShellToStartAnElevatedCopyThatTakesOver) {
    ImportHook hook("shell32.dll", "ShellExecuteExW", AsAddress(&RecordingShellExecute));
    ASSERT_TRUE(hook.installed());
    struct Case {
        DWORD answer;
        TunGrantOutcome outcome;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, TunGrantOutcome::Relaunched},
        // The user chose "No" in the consent prompt.
        {ERROR_CANCELLED, TunGrantOutcome::Declined},
        {ERROR_FILE_NOT_FOUND, TunGrantOutcome::Failed},
        {ERROR_ACCESS_DENIED, TunGrantOutcome::Failed},
    };
    for (const Case& c : cases) {
        g_call = {};
        g_answer = c.answer;
        WindowsTunAccessOptions options;
        options.program = L"C:\\Users\\Li Lei\\AppData\\Local\\quorvane\\quorvane.exe";
        const tunnel::TunGrantResult result = WindowsTunAccess(options).grant("bin\\sing-box.exe");
        EXPECT_EQ(result.outcome, c.outcome) << c.answer;
        EXPECT_EQ(g_call.verb, L"runas");
        EXPECT_EQ(g_call.file, options.program);
        EXPECT_EQ(g_call.parameters, L"--take-over --connect-global");
        EXPECT_EQ(g_call.directory, L"C:\\Users\\Li Lei\\AppData\\Local\\quorvane");
        EXPECT_TRUE(g_call.noUi);
        if (c.outcome == TunGrantOutcome::Failed) {
            EXPECT_NE(result.detail.find(std::to_string(c.answer)), std::string::npos);
        }
    }
    // By default the copy is of this very program.
    g_answer = ERROR_SUCCESS;
    WindowsTunAccess().grant("bin\\sing-box.exe");
    EXPECT_EQ(g_call.file, ExecutablePath());
    if (testing::RunningUnderWine()) {
        std::cout << "[ wine    ] no consent prompt and no elevation here: the shell's answers "
                     "(started, declined, failed) are chosen by a hook on ShellExecuteExW\n";
    }
}

}  // namespace
}  // namespace quorvane::platform::windows_host
