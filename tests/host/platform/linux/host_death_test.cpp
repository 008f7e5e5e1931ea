// A host killed outright while connected (SIGKILL: no window close, no shutdown): its core must
// not outlive it holding the local port, and the next start must take the proxy it left on away.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "backend_harness.h"
#include "host/platform/linux/posix_process_launcher.h"
#include "linux_backend_harness.h"
#include "local_web_server.h"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The proxy mode as another program sees it, read afresh from the settings store (this
// process's own settings object would answer from its cache).
std::string ProxyModeSeenOutside() {
    FILE* pipe = popen("gsettings get org.gnome.system.proxy mode", "r");
    if (pipe == nullptr) {
        return {};
    }
    char buffer[64] = {};
    const std::string text = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    pclose(pipe);
    return text.substr(0, text.find('\n'));
}

tunnel::CoreCommand Helper(std::vector<std::string> arguments,
                           const std::filesystem::path& directory) {
    tunnel::CoreCommand command;
    command.executable = QUORVANE_CONNECTED_HOST_HELPER;
    command.arguments = std::move(arguments);
    command.workingDirectory = directory;
    return command;
}

TEST(HostDeathTest, KilledWhileConnectedTheCoreDiesWithItAndTheNextStartClearsTheProxy) {
    // Orphans come to this process, so the core can be reaped and checked here.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto harness = MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);

    platform::linux_host::PosixProcessLauncher launcher;
    auto host = launcher.start(Helper({"connect", installation.string(), harness->probeTargetUrl(),
                                       std::to_string(port), TestCertificateAuthorityFile()},
                                      installation));
    ASSERT_NE(host, nullptr);
    pid_t core = 0;
    ASSERT_TRUE(Eventually([&] {
        std::ifstream file(installation / "core.pid");
        return static_cast<bool>(file >> core) && core > 0;
    }));
    ASSERT_EQ(ProxyModeSeenOutside(), "'manual'");

    kill(static_cast<pid_t>(host->processId()), SIGKILL);
    host->stop(3s);
    // The core went with its host instead of holding the port for nobody.
    int status = 0;
    ASSERT_TRUE(Eventually([&] { return waitpid(core, &status, WNOHANG) == core; }));
    EXPECT_TRUE(WIFSIGNALED(status));
    // Nothing ran to take the proxy away: it points at a dead port now...
    EXPECT_EQ(ProxyModeSeenOutside(), "'manual'");

    // ...until the next start, which clears it first thing.
    auto next = launcher.start(Helper({"clear", installation.string()}, installation));
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(Eventually([&] { return !next->isRunning(); }));
    EXPECT_EQ(ProxyModeSeenOutside(), "'none'");
}

}  // namespace
}  // namespace quorvane::testing
