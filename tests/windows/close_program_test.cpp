// The closer the installer and the uninstaller run before they touch the program's files, against
// stand-in programs that obey or ignore the request to end.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "close_program_rules.h"
#include "windows_test_support.h"

namespace {

namespace fs = std::filesystem;
using quorvane::testing::TemporaryFolder;

// Exit codes of the closer that the tests compare with. Besides these, 2 stands for refused
// arguments, and Close itself returns 99 when the closer could not be started.
constexpr DWORD kNoneRuns = 0;
constexpr DWORD kStillRuns = 1;

struct Started {
    PROCESS_INFORMATION info{};
    ~Started() {
        if (info.hProcess != nullptr) {
            ::TerminateProcess(info.hProcess, 9);
            ::WaitForSingleObject(info.hProcess, 5000);
            ::CloseHandle(info.hProcess);
            ::CloseHandle(info.hThread);
        }
    }
    // A wait of zero milliseconds only asks for the state: a process handle is signalled once its
    // process has ended.
    bool running() const { return ::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD exitCode(DWORD waitMilliseconds) const {
        ::WaitForSingleObject(info.hProcess, waitMilliseconds);
        // If the wait runs out, the result is STILL_ACTIVE (259), which matches none of the codes
        // the tests expect.
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

bool Start(const std::wstring& commandLine, Started& started) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line it is given, so it gets a copy of its own.
    std::wstring line = commandLine;
    return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started.info) != 0;
}

std::wstring Quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

fs::path BuildFile(const char* unixPath) {
    return fs::path(quorvane::testing::WineDrivePath(unixPath));
}

// A copy of the stand-in program at `folder`\quorvane.exe, started in `mode`; its files tell when
// its window exists and whether it ended on request.
struct Target {
    fs::path program;
    fs::path ready;
    fs::path ended;
    Started process;

    Target(const fs::path& folder, const wchar_t* mode) {
        fs::create_directories(folder);
        program = folder / L"quorvane.exe";
        ready = folder / L"ready";
        ended = folder / L"ended";
        fs::copy_file(BuildFile(QUORVANE_CLOSE_PROGRAM_TARGET), program);
        EXPECT_TRUE(Start(
            Quoted(program) + L" " + mode + L" " + Quoted(ready) + L" " + Quoted(ended), process));
        // Its window exists, or it has ended already (without a display, for one).
        quorvane::testing::WaitUntil([this] { return fs::exists(ready) || !process.running(); },
                                     std::chrono::seconds(60));
        EXPECT_TRUE(fs::exists(ready))
            << "the stand-in program did not start: exit code " << process.exitCode(0);
    }
};

// Runs the closer to its end and returns its exit code. `options` is appended unquoted, so "300
// --force" arrives as two arguments. A closer still running after 60 seconds gives 259 and is
// ended by the destructor of Started.
DWORD Close(const fs::path& program, const std::wstring& options) {
    Started closer;
    if (!Start(Quoted(BuildFile(QUORVANE_CLOSE_PROGRAM)) + L" " + Quoted(program) + L" " + options,
               closer)) {
        return 99;
    }
    return closer.exitCode(60000);
}

TEST(CloseProgram, WithNothingRunningThereIsNothingToDo) {
    TemporaryFolder folder;
    EXPECT_EQ(Close(folder.path() / L"quorvane.exe", L"5000 --force"), kNoneRuns);
}

TEST(CloseProgram, TheProgramAtThePathIsAskedToEndAndOneOfTheSameNameElsewhereRunsOn) {
    TemporaryFolder folder;
    Target installed(folder.path() / L"installed", L"obey");
    Target elsewhere(folder.path() / L"elsewhere", L"obey");

    EXPECT_EQ(Close(installed.program, L"30000"), kNoneRuns);
    EXPECT_EQ(installed.process.exitCode(10000), 0u);
    EXPECT_TRUE(fs::exists(installed.ended)) << "it was ended, not asked";
    // Both programs are named quorvane.exe and both would obey, so this one survives only if the
    // closer goes by more than the name.
    EXPECT_TRUE(elsewhere.process.running());
    EXPECT_FALSE(fs::exists(elsewhere.ended));
}

TEST(CloseProgram, AProgramThatIgnoresTheRequestRunsOnUnlessForced) {
    TemporaryFolder folder;
    Target target(folder.path() / L"installed", L"ignore");

    EXPECT_EQ(Close(target.program, L"300"), kStillRuns);
    EXPECT_TRUE(target.process.running());

    EXPECT_EQ(Close(target.program, L"300 --force"), kNoneRuns);
    EXPECT_EQ(target.process.exitCode(10000), 1u);
}

// The same file through another path: Wine's drive Z: is the root of the Unix file system, so the
// program's folder has a second spelling there, as a folder behind a junction has on Windows.
std::wstring SpeltThroughDriveZ(const fs::path& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Wine alone exports this function; on Windows the lookup gives null and the caller skips its
    // test. The step through void* keeps compilers from warning about a cast between unlike
    // function types.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return {};
    }
    char* name = unixName(path.wstring().c_str());
    if (name == nullptr) {
        return {};
    }
    std::wstring spelt = L"Z:";
    for (const char* c = name; *c != '\0'; ++c) {
        // Turns /tmp/a/quorvane.exe into Z:\tmp\a\quorvane.exe. Each byte becomes one wide
        // character, which suits ASCII paths; the unsigned char step keeps bytes above 127 from
        // turning negative first.
        spelt += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    ::HeapFree(::GetProcessHeap(), 0, name);
    return spelt;
}

TEST(CloseProgram, TheProgramIsKnownByItsFileNotByHowItsPathIsSpelt) {
    TemporaryFolder folder;
    Target installed(folder.path() / L"installed", L"obey");
    const std::wstring other = SpeltThroughDriveZ(installed.program);
    if (other.empty()) {
        GTEST_SKIP() << "no second path to the same file outside Wine";
    }
    // Were both spellings equal, the test would pass without showing anything.
    ASSERT_NE(other, installed.program.wstring());

    EXPECT_EQ(Close(other, L"30000"), kNoneRuns);
    EXPECT_EQ(installed.process.exitCode(10000), 0u);
    EXPECT_TRUE(fs::exists(installed.ended));
}

// What Wine cannot show: a copy running elevated or in another session cannot be opened at all.
TEST(CloseProgram, AProcessThatCannotBeLookedIntoCountsAsRunningInThisSession) {
    using quorvane::closer::JudgeProcess;
    using quorvane::closer::ProcessFacts;
    using quorvane::closer::Verdict;
    struct Case {
        ProcessFacts facts;
        Verdict verdict;
        const char* what;
    };
    // The facts in each row are, in order: could the process be opened, is it the same file, is it
    // the same path, is it in this session; nullopt means unknown. A known file identity outweighs
    // the path, which counts only when the identity is unknown. For a process that cannot be
    // opened, only the session is left, and an unknown session is treated like this one.
    const Case cases[] = {
        {{true, true, false, true}, Verdict::ThisProgram, "same file, other spelling"},
        {{true, false, true, true}, Verdict::NotThisProgram, "same spelling, another file now"},
        {{true, std::nullopt, true, true}, Verdict::ThisProgram, "identity unknown, same path"},
        {{true, std::nullopt, false, true}, Verdict::NotThisProgram, "identity unknown, elsewhere"},
        {{false, std::nullopt, false, true}, Verdict::CannotTell, "closed to us, this session"},
        {{false, std::nullopt, false, std::nullopt},
         Verdict::CannotTell,
         "closed, session unknown"},
        {{false, std::nullopt, false, false}, Verdict::NotThisProgram, "another user's session"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeProcess(c.facts), c.verdict) << c.what;
    }
    std::cout << "[ wine    ] every process opens here: a copy running elevated or of another "
                 "user is the rule table's\n";
}

TEST(CloseProgram, WaitingOnlyAsksNothing) {
    TemporaryFolder folder;
    Target target(folder.path() / L"installed", L"obey");

    EXPECT_EQ(Close(target.program, L"300 --wait"), kStillRuns);
    EXPECT_TRUE(target.process.running());
    EXPECT_FALSE(fs::exists(target.ended));
}

TEST(CloseProgram, BadArgumentsAreRefused) {
    TemporaryFolder folder;
    // In turn: no waiting time, one that is not a number, and a good one followed by an unknown
    // option. Nothing runs at the path, so accepted arguments would give 0, not 2.
    for (const wchar_t* options : {L"", L"soon", L"5000 --gently"}) {
        EXPECT_EQ(Close(folder.path() / L"quorvane.exe", options), 2u) << options;
    }
}

}  // namespace
