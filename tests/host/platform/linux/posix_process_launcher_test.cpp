#include "host/platform/linux/posix_process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/tunnel/proxy_core_config.h"
#include "linux_backend_harness.h"

namespace quorvane::platform::linux_host {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;

// Signal 0 only checks the process id. EPERM still means that the process is there, and a zombie
// counts as existing too, so false proves that the child was reaped as well as ended.
bool Exists(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

tunnel::CoreCommand Shell(const std::string& script, const std::filesystem::path& directory) {
    tunnel::CoreCommand command;
    command.executable = "/bin/sh";
    command.arguments = {"-c", script};
    command.workingDirectory = directory;
    return command;
}

// Waits for a condition, giving up after a deadline.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = steady_clock::now() + seconds(10);
    // The condition is tried before the clock, so one that already holds succeeds at once.
    while (!condition()) {
        if (steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A core that serves on a port of its own with the given behaviour.
std::unique_ptr<tunnel::CoreProcess> StartStandIn(const std::string& mode) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-core");
    const auto config = folder / "quorvane-sing-box.json";
    codec::EncodableMap request{
        {"connectionConfig", codec::EncodableMap{{"uuid", "u-1"}, {"host", "127.0.0.1"}}}};
    std::ofstream(config) << tunnel::BuildProxyCoreConfig(request);
    // The last argument overwrites the old value, so no behaviour from an earlier test lingers.
    setenv("QUORVANE_STAND_IN_MODE", mode.c_str(), 1);
    setenv("QUORVANE_STAND_IN_PORT", std::to_string(testing::UnusedLoopbackPort()).c_str(), 1);
    // The launcher is a temporary that is gone after this statement; the returned process has to
    // work without it.
    return PosixProcessLauncher().start(
        tunnel::MakeCoreCommand(QUORVANE_STAND_IN_CORE, config, folder));
}

TEST(PosixProcessLauncherTest, TheCoreRunsInTheBaseFolderWithNothingOfTheHostButItsEnvironment) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-core");
    // A descriptor the host forgot to mark close-on-exec.
    const int leaked = open("/dev/zero", O_RDONLY);
    ASSERT_GE(leaked, 0);
    setenv("QUORVANE_PROCESS_TEST", "inherited", 1);
    // The script writes to a file of its own on descriptor 3, since its standard output should
    // lead nowhere. The rename comes last, so a file named report is complete. Each descriptor
    // gives a line with its number and target, such as "0 /dev/null".
    auto core = PosixProcessLauncher().start(
        Shell("exec 3>report.tmp; pwd >&3; echo \"$QUORVANE_PROCESS_TEST\" >&3; "
              "for fd in /proc/$$/fd/*; do echo \"${fd##*/} $(readlink \"$fd\")\" >&3; done; "
              "echo visible; mv report.tmp report",
              folder));
    close(leaked);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(Eventually([&] { return !core->isRunning(); }));

    std::istringstream report(ReadFile(folder / "report"));
    std::string line;
    std::getline(report, line);
    EXPECT_EQ(line, folder.string());
    std::getline(report, line);
    EXPECT_EQ(line, "inherited");
    std::string descriptors;
    while (std::getline(report, line)) {
        descriptors += line + "\n";
    }
    // The shell sorts the names it expands, so 0, 1 and 2 come first and can be compared as one
    // piece.
    EXPECT_THAT(descriptors, HasSubstr("0 /dev/null\n1 /dev/null\n2 /dev/null\n"));
    EXPECT_THAT(descriptors, Not(HasSubstr("/dev/zero")));
}

TEST(PosixProcessLauncherTest, AProgramThatCannotBeStartedGivesNoProcess) {
    const auto folder = testing::MakeTemporaryFolder("quorvane-core");
    tunnel::CoreCommand missing = Shell("", folder);
    missing.executable = folder / "bin" / "sing-box";
    // The failure has to come back from start itself, not as a child that ends at once.
    EXPECT_EQ(PosixProcessLauncher().start(missing), nullptr);

    // The program is fine this time; only the working folder is missing.
    tunnel::CoreCommand noFolder = Shell("exit 0", folder / "absent");
    EXPECT_EQ(PosixProcessLauncher().start(noFolder), nullptr);

    const auto notExecutable = folder / "plain.txt";
    std::ofstream(notExecutable) << "text";
    tunnel::CoreCommand plain = Shell("", folder);
    plain.executable = notExecutable;
    plain.arguments.clear();
    EXPECT_EQ(PosixProcessLauncher().start(plain), nullptr);
}

TEST(PosixProcessLauncherTest, StopEndsTheCoreAndReapsIt) {
    auto core = StartStandIn("");
    ASSERT_NE(core, nullptr);
    const auto pid = static_cast<pid_t>(core->processId());
    EXPECT_TRUE(core->isRunning());
    core->stop(seconds(3));
    EXPECT_FALSE(core->isRunning());
    EXPECT_FALSE(Exists(pid));
    // Stopping a core that has already ended and been reaped must do no harm.
    core->stop(seconds(3));
}

TEST(PosixProcessLauncherTest, ACoreThatIgnoresTerminationIsKilledAfterTheWait) {
    auto core = StartStandIn("ignore-term");
    ASSERT_NE(core, nullptr);
    const auto pid = static_cast<pid_t>(core->processId());
    // Give the core time to install its handler: until then SIGTERM would simply end it.
    std::ifstream status;
    ASSERT_TRUE(Eventually([&] {
        std::ifstream file("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(file, line)) {
            if (line.starts_with("SigIgn:")) {
                // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM is 15 on Linux, so
                // the bit is 14 and the value 0x4000. Seven characters are skipped for "SigIgn:",
                // and stoull passes over the tab.
                const auto mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask & (1ull << (SIGTERM - 1))) != 0;
            }
        }
        return false;
    }));
    core->stop(milliseconds(100));
    EXPECT_FALSE(core->isRunning());
    EXPECT_FALSE(Exists(pid));
}

TEST(PosixProcessLauncherTest, ACoreThatEndedIsNoticedAndReaped) {
    auto core = StartStandIn("exit");
    ASSERT_NE(core, nullptr);
    const auto pid = static_cast<pid_t>(core->processId());
    ASSERT_TRUE(Eventually([&] { return !core->isRunning(); }));
    // Nobody called stop: the isRunning call that noticed the end must have reaped the child too,
    // or its zombie would still be found.
    EXPECT_FALSE(Exists(pid));
}

TEST(PosixProcessLauncherTest, ForgettingARunningCoreStopsIt) {
    auto core = StartStandIn("");
    ASSERT_NE(core, nullptr);
    const auto pid = static_cast<pid_t>(core->processId());
    // Giving up the object has to stop and reap the core before it returns, as the next line looks
    // at once.
    core.reset();
    EXPECT_FALSE(Exists(pid));
}

TEST(PosixProcessLauncherTest, TheCoreEndsWhenTheHostDiesWithoutStoppingIt) {
    // Orphans come to this process, so the core can be reaped and checked here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto folder = testing::MakeTemporaryFolder("quorvane-core");
    const auto pidFile = folder / "core.pid";
    // exec puts the helper in the shell's place, so the host's process id is the helper's own and
    // the kill below does not hit just a shell in front of it. The core's id is read from the
    // helper's output.
    const std::string script = "exec " + std::string(QUORVANE_CORE_LAUNCH_HELPER) +
                               " /bin/sleep 300 > " + pidFile.string();
    auto host = PosixProcessLauncher().start(Shell(script, folder));
    ASSERT_NE(host, nullptr);
    pid_t core = 0;
    // The shell creates the file before the helper has written to it, so an empty file counts as
    // not ready.
    ASSERT_TRUE(Eventually([&] {
        std::istringstream text(ReadFile(pidFile));
        return static_cast<bool>(text >> core) && core > 0;
    }));
    ASSERT_TRUE(Exists(core));

    // SIGKILL cannot be caught, so the host has no chance to stop its core.
    kill(static_cast<pid_t>(host->processId()), SIGKILL);
    host->stop(seconds(3));
    // The orphaned core was sent SIGTERM; reap it once it ended.
    int status = 0;
    // This works only because the orphan became this process's child. Had no signal come, sleep
    // would end by itself after 300 seconds and the WIFSIGNALED check would fail.
    ASSERT_EQ(waitpid(core, &status, 0), core);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace quorvane::platform::linux_host
