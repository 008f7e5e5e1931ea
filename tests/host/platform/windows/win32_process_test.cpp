// The core as a real Windows process: the exact command line and working directory, exit codes,
// termination, and the job that ends the core with its host.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host/platform/windows/win32_process.h"
#include "host/platform/windows/windows_text.h"
#include "host/tunnel/proxy_core_config.h"
#include "host/tunnel/tunnel_handler.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;

// An installation with the stand-in core and a configuration it accepts. The core does not
// listen unless told to, so tests never compete for a port.
class Win32ProcessTest : public ::testing::Test {
protected:
    Win32ProcessTest() {
        // copy_file makes no folders, so bin has to exist before the core is copied into it.
        std::filesystem::create_directories(folder.path() / L"bin");
        std::filesystem::copy_file(testing::StandInCoreProgram(), core());
        codec::EncodableMap request{
            {"connectionConfig", codec::EncodableMap{{"uuid", "u-1"}, {"host", "127.0.0.1"}}}};
        // The unnamed stream is closed at the end of this statement, so the whole configuration is
        // on disk before a core can read it.
        std::ofstream(config(), std::ios::binary) << tunnel::BuildProxyCoreConfig(request);
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_RECORD", record().c_str());
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE", L"stall");
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_PORT",
                                std::to_wstring(testing::UnusedLoopbackPort()).c_str());
    }
    ~Win32ProcessTest() override {
        // A null value deletes the variable. Without this the settings would stay in the test
        // process and reach cores started by later tests.
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_RECORD", nullptr);
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE", nullptr);
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_PORT", nullptr);
    }

    std::filesystem::path core() const { return tunnel::CoreExecutablePath(folder.path()); }
    std::filesystem::path config() const { return tunnel::ConfigurationPath(folder.path()); }
    std::filesystem::path record() const { return folder.path() / L"record.txt"; }
    tunnel::CoreCommand command() const {
        return tunnel::MakeCoreCommand(core(), config(), folder.path());
    }

    // The command line and working directory the core saw, once it has written them.
    std::vector<std::string> recorded() const {
        // Reads the record again on each try, since the core may not have written it yet or may be
        // halfway through. The list is cleared first so that lines from an earlier try are not
        // counted twice. If the wait runs out, whatever was read last is returned, which is why
        // callers check for two lines.
        std::vector<std::string> lines;
        testing::WaitUntil([&] {
            std::istringstream text(testing::ReadWholeFile(record()));
            lines.clear();
            for (std::string line; std::getline(text, line);) {
                lines.push_back(line);
            }
            return lines.size() >= 2;
        });
        return lines;
    }

    // Members are destroyed in reverse order, so the launcher goes before the folder that holds
    // the program it started.
    TemporaryFolder folder{L"quorvane-process"};
    Win32ProcessLauncher launcher;
};

TEST_F(Win32ProcessTest, StartsTheCoreWithTheExactCommandLineInTheBaseDirectory) {
    ASSERT_TRUE(launcher.hasJob());
    auto process = launcher.start(command());
    ASSERT_NE(process, nullptr);
    EXPECT_NE(process->processId(), 0u);

    const auto lines = recorded();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], command().commandLine);
    // Spells the command line out by hand, so a mistake in MakeCoreCommand cannot hide behind a
    // comparison with itself. Both paths are quoted, which keeps a path with spaces in one
    // argument.
    EXPECT_EQ(lines[0], "\"" + Utf16ToUtf8(core().wstring()) + "\" run -c \"" +
                            Utf16ToUtf8(config().wstring()) + "\"");
    // equivalent() asks whether both paths lead to the same folder. A plain text comparison would
    // fail on a short name or a different case.
    EXPECT_TRUE(
        std::filesystem::equivalent(std::filesystem::path(Utf8ToUtf16(lines[1])), folder.path()));
    EXPECT_TRUE(process->isRunning());
    EXPECT_TRUE(testing::ProcessRunning(process->processId()));
    process->stop(3s);
}

TEST_F(Win32ProcessTest, StopTerminatesWithExitCodeZeroAndWaits) {
    auto process = launcher.start(command());
    ASSERT_NE(process, nullptr);
    // Two recorded lines prove that the core is running its own code, so stop() is tried on a live
    // core and not on one still loading.
    ASSERT_EQ(recorded().size(), 2u);
    // Opened before the stop: an open handle keeps the process object, and with it the exit code,
    // after the process has ended. Opening by id afterwards could fail or find another process
    // that was given the same id.
    HANDLE watch =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process->processId());
    ASSERT_NE(watch, nullptr);

    process->stop(3s);
    // The wait is over when stop() returns: the process has already ended.
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    // Starts at STILL_ACTIVE, which is 259, so a query that fails cannot pass for the expected
    // exit code 0.
    DWORD exitCode = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(watch, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(watch);
    EXPECT_FALSE(process->isRunning());
    // Stopping again is harmless.
    process->stop(3s);
}

TEST_F(Win32ProcessTest, ACoreThatEndsByItselfIsNotRunning) {
    // Replaces the "stall" set by the fixture. A process gets its environment when it is created,
    // so this has to come before start().
    SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE", L"exit");
    auto process = launcher.start(command());
    ASSERT_NE(process, nullptr);
    // The core ends in its own time, so the state is polled rather than checked once.
    EXPECT_TRUE(testing::WaitUntil([&] { return !process->isRunning(); }));
}

TEST_F(Win32ProcessTest, ACoreKilledFromOutsideIsNotRunning) {
    auto process = launcher.start(command());
    ASSERT_NE(process, nullptr);
    testing::KillProcess(process->processId());
    // Checked once and without polling, so KillProcess has to return only after the process has
    // ended.
    EXPECT_FALSE(process->isRunning());
}

// Covers two kinds of failed start: a path with no file, and a file that exists but is the JSON
// configuration and not a program. Both must give a null pointer, not an object for a process that
// never ran.
TEST_F(Win32ProcessTest, AProgramThatCannotBeStartedGivesNoProcess) {
    const auto missing =
        tunnel::MakeCoreCommand(folder.path() / L"bin" / L"missing.exe", config(), folder.path());
    EXPECT_EQ(launcher.start(missing), nullptr);
    // Not a program at all.
    const auto notAProgram = tunnel::MakeCoreCommand(config(), config(), folder.path());
    EXPECT_EQ(launcher.start(notAProgram), nullptr);
}

TEST_F(Win32ProcessTest, ForgettingARunningCoreStopsIt) {
    auto process = launcher.start(command());
    ASSERT_NE(process, nullptr);
    const auto id = process->processId();
    HANDLE watch = OpenProcess(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(watch, nullptr);
    // Destroying the object must end the core and wait for it, because the check that follows
    // allows no time at all. The handle opened above keeps the process observable after its owner
    // is gone.
    process.reset();
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    CloseHandle(watch);
}

// Runs a helper program as the host, because the test cannot kill itself. The helper starts the
// core and leaves the core's id in a file, through which the test can watch a process that is not
// its own child.
TEST_F(Win32ProcessTest, AKilledHostTakesItsCoreAlong) {
    const auto pidFile = folder.path() / L"core.pid";
    // The text must be a writable string, since CreateProcessW may change the command line buffer
    // it is given. Each path has its own quotes.
    std::wstring line =
        L"\"" + (testing::TestProgramDirectory() / L"windows_core_launch_helper.exe").wstring() +
        L"\" \"" + core().wstring() + L"\" \"" + config().wstring() + L"\" \"" +
        folder.path().wstring() + L"\" \"" + pidFile.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION host{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &host));
    CloseHandle(host.hThread);

    std::uint32_t coreId = 0;
    // An empty text leaves the id at 0, so the wait goes on until the helper has written a number.
    ASSERT_TRUE(testing::WaitUntil([&] {
        std::istringstream(testing::ReadWholeFile(pidFile)) >> coreId;
        return coreId != 0;
    })) << "the helper host did not start a core";
    HANDLE coreWatch = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, coreId);
    ASSERT_NE(coreWatch, nullptr);
    // A wait of zero that times out means the core is still running. This ties its later end to
    // the death of the host.
    EXPECT_EQ(WaitForSingleObject(coreWatch, 0), WAIT_TIMEOUT);

    // The host dies without a word to its core.
    TerminateProcess(host.hProcess, 9);
    EXPECT_EQ(WaitForSingleObject(host.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(host.hProcess);

    // The core ends as a consequence of the host's end and may do so slightly later, so it is
    // given up to ten seconds.
    EXPECT_EQ(WaitForSingleObject(coreWatch, 10000), WAIT_OBJECT_0) << "the core outlived its host";
    CloseHandle(coreWatch);
}

}  // namespace
}  // namespace quorvane::platform::windows_host
