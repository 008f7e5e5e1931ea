// The WinINet probe for real: through the stand-in core to a local HTTPS page signed by the test
// authority, and its failures against a closed port, a refusing core and a silent proxy.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "host/platform/windows/win32_process.h"
#include "host/platform/windows/wininet_probe.h"
#include "host/tunnel/clock.h"
#include "host/tunnel/proxy_core_config.h"
#include "host/tunnel/tunnel_handler.h"
#include "windows_test_support.h"

namespace quorvane::platform::windows_host {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;

// The stand-in core as a real process on a port of its own.
class StandInCore {
public:
    explicit StandInCore(const wchar_t* mode = nullptr) : _port(testing::UnusedLoopbackPort()) {
        // copy_file does not create missing folders, so bin has to exist first.
        std::filesystem::create_directories(_folder.path() / L"bin");
        const auto core = tunnel::CoreExecutablePath(_folder.path());
        std::filesystem::copy_file(testing::StandInCoreProgram(), core);
        const auto config = tunnel::ConfigurationPath(_folder.path());
        codec::EncodableMap request{
            {"connectionConfig", codec::EncodableMap{{"uuid", "u-1"}, {"host", "127.0.0.1"}}}};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the core is started.
        std::ofstream(config, std::ios::binary) << tunnel::BuildProxyCoreConfig(request);
        // The settings travel through this process's environment, so they must be in place before
        // start. They are deleted right after it, so a core started later does not pick up this
        // mode or port. A null value deletes the variable.
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE", mode);
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_PORT", std::to_wstring(_port).c_str());
        _process =
            Win32ProcessLauncher().start(tunnel::MakeCoreCommand(core, config, _folder.path()));
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE", nullptr);
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_PORT", nullptr);
    }
    ~StandInCore() {
        // The core has to be stopped before the members go: Windows does not delete the file of a
        // running program, and the folder holding it is removed when _folder is destroyed.
        if (_process) {
            _process->stop(3s);
        }
    }
    // False both when the process could not be started and when its port does not open within
    // WaitUntil's default of ten seconds.
    bool listening() const {
        return _process &&
               testing::WaitUntil([this] { return testing::AcceptsConnections(_port); });
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(_port); }

private:
    TemporaryFolder _folder{L"quorvane-probe"};
    int _port;
    std::unique_ptr<tunnel::CoreProcess> _process;
};

// The 5 second limits are defaults for these tests; those about time limits and interruption
// replace attemptTimeout afterwards.
WinInetProbeOptions Options(std::string url, std::string proxy) {
    WinInetProbeOptions options;
    options.url = std::move(url);
    options.proxy = std::move(proxy);
    options.connectTimeout = 5s;
    options.attemptTimeout = 5s;
    return options;
}

TEST(WinInetProbeTest, ReachesAnHttpsPageThroughTheCore) {
    const std::string page = testing::LocalHttpsPageUrl();
    if (page.empty() || !testing::TrustTestCertificateAuthority()) {
        GTEST_SKIP() << "needs Wine, OpenSSL's test server and a prefix that may trust the test "
                        "authority";
    }
    StandInCore core;
    ASSERT_TRUE(core.listening());
    WinInetConnectivityProbe probe(Options(page, core.address()));
    EXPECT_TRUE(probe.attempt());
}

TEST(WinInetProbeTest, FailsEveryAttemptWhenNothingListens) {
    // The proxy port was just found unused, so the connection to the proxy itself fails. The clock
    // is the real one here, which is why the pause is kept to 10 ms.
    WinInetConnectivityProbe probe(
        Options("https://127.0.0.1:1/cdn-cgi/trace",
                "127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort())));
    tunnel::SystemClock clock;
    tunnel::ProbeOptions options;
    options.attempts = 3;
    options.pauseAfterFailure = 10ms;
    EXPECT_FALSE(tunnel::ProbeThroughLocalProxy(probe, clock, options));
}

TEST(WinInetProbeTest, FailsWhenTheCoreRefusesTheTunnel) {
    StandInCore core(L"refuse");
    // Proves that the core is up first; otherwise the failure below could come from a closed port
    // instead of a refused tunnel.
    ASSERT_TRUE(core.listening());
    WinInetConnectivityProbe probe(Options("https://127.0.0.1:1/cdn-cgi/trace", core.address()));
    EXPECT_FALSE(probe.attempt());
}

TEST(WinInetProbeTest, ASilentProxyFailsWithinTheAttemptLimit) {
    testing::SilentListener silent;
    auto options =
        Options("https://127.0.0.1:1/cdn-cgi/trace", "127.0.0.1:" + std::to_string(silent.port()));
    options.attemptTimeout = 300ms;
    WinInetConnectivityProbe probe(options);
    // The attempt runs on its own thread so that the test can put a limit on the wait. The future
    // is declared after the probe and so is destroyed first, and its destructor waits for the
    // thread, which still uses the probe.
    auto attempt = std::async(std::launch::async, [&] { return probe.attempt(); });
    // Far beyond the limit: an attempt that ignores it would hang here.
    ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
}

TEST(WinInetProbeTest, InterruptEndsTheAttemptInProgressAndEveryLaterOne) {
    testing::SilentListener silent;
    auto options =
        Options("https://127.0.0.1:1/cdn-cgi/trace", "127.0.0.1:" + std::to_string(silent.port()));
    // Much longer than the 20 second wait below, so an attempt that ends in time was ended by the
    // interrupt and not by its own limit.
    options.attemptTimeout = 60s;
    WinInetConnectivityProbe probe(options);
    auto attempt = std::async(std::launch::async, [&] { return probe.attempt(); });
    // Once the connection has arrived, the attempt is known to be in progress. Without this wait
    // the interrupt could come before the attempt began and the test would cover only the later
    // case.
    ASSERT_TRUE(silent.waitForConnection(10s));
    probe.interrupt();
    ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
    // The interrupt is lasting: a new attempt on the same probe fails too.
    EXPECT_FALSE(probe.attempt());
}

}  // namespace
}  // namespace quorvane::platform::windows_host
