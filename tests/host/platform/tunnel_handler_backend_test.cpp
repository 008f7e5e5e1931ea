// The tunnel handler with the platform's real backends: a real core process (the stand-in),
// the real probe through it, the real proxy settings store. Shared by every platform; each
// supplies its BackendHarness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "backend_harness.h"
#include "host/tunnel/proxy_core_config.h"
#include "host/tunnel/system_proxy.h"
#include "host/tunnel/tunnel_handler.h"

namespace quorvane::testing {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodResponse;
using tunnel::TunnelHandler;
using tunnel::TunnelTimings;

// A proxy the user set for themselves. Its server text differs from kOurProxyServer, which is how
// the tests tell whether the handler left it alone.
const SystemProxyState kForeignProxy{
    true,
    "http=proxy.corp.example:3128;https=proxy.corp.example:3128;socks=proxy.corp.example:3128"};

// The same mode gives the same request each time, so a test can build the expected configuration
// again and compare it with the file.
EncodableMap ConnectRequest(const char* mode = "smart") {
    return EncodableMap{
        {"nodeId", "node-1"},
        {"nodeName", "Local"},
        {"regionCode", "xx"},
        {"proxyMode", mode},
        {"connectionConfig", EncodableMap{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"},
                                          {"host", "127.0.0.1"},
                                          {"port", 443},
                                          {"path", "/ws"}}}};
}

// A reply without a map, or with a stage that is not a string, gives a text in angle brackets, so
// the comparison fails with a readable message.
std::string Stage(const MethodResponse& reply) {
    const auto* map = reply.value().getIf<EncodableMap>();
    if (!map) {
        return "<no map>";
    }
    const auto* stage = map->at(EncodableValue("stage")).getIf<std::string>();
    return stage ? *stage : "<no stage>";
}

// An error becomes its code and message, such as "START_FAILED: sing-box exited immediately."
std::string Describe(const MethodResponse& reply) {
    if (reply.isError()) {
        return reply.methodError().code + ": " + reply.methodError().message.value_or("");
    }
    return reply.isSuccess() ? "success" : "not implemented";
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the core watcher's news, from whichever thread it comes.
class ExitNews {
public:
    std::function<void()> listener() {
        // The function keeps a plain pointer to this object, so the object has to outlive the last
        // call.
        return [this] {
            std::lock_guard lock(_mutex);
            ++_count;
            _changed.notify_all();
        };
    }
    bool waitForCount(int count) {
        std::unique_lock lock(_mutex);
        // The condition is checked under the lock before waiting, so news that came earlier is not
        // missed. It asks for at least count, and gives false after ten seconds.
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] { return _count >= count; });
    }
    int count() {
        std::lock_guard lock(_mutex);
        return _count;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _count = 0;
};

class TunnelHandlerBackendTest : public ::testing::Test {
protected:
    // Each test starts with the system proxy off and the core set to the port just chosen. A test
    // that wants another behaviour sets it again before it connects.
    TunnelHandlerBackendTest() : harness(MakeBackendHarness()), port(harness->freePort()) {
        harness->setCoreBehaviour("", port);
        harness->setSystemProxy({false, ""});
    }

    // Every core a test started is gone with the handler that started it.
    void TearDown() override { EXPECT_FALSE(harness->hasChildProcesses()); }

    // A core that comes up slowly on a busy machine still gets the probe's full patience (its
    // eight attempts half a second apart); only the wait before the first attempt is short.
    static TunnelTimings quick() {
        TunnelTimings timings;
        timings.startGrace = std::chrono::milliseconds(100);
        return timings;
    }
    // For cases that fail the probe whatever happens.
    static TunnelTimings quickToFail() {
        // The short start wait of quick() stays. The eight attempts then pause for at most 80 ms
        // in all, where half a second each would add up to about four seconds.
        TunnelTimings timings = quick();
        timings.probe.pauseAfterFailure = std::chrono::milliseconds(10);
        return timings;
    }

    std::unique_ptr<TunnelHandler> makeHandler(bool withCore = true,
                                               TunnelTimings timings = quick()) {
        // Kept in the fixture so that a test can look at the files in the folder, or give the same
        // folder to a second handler. The handler belongs to the test body and is destroyed before
        // TearDown looks for child processes.
        installation = harness->makeInstallation(withCore);
        return std::make_unique<TunnelHandler>(
            harness->makePlatform(installation, harness->probeTargetUrl(), port), timings);
    }

    // Asks for the status until the handler has noticed that the core is gone.
    bool statusTurnsIdle(TunnelHandler& handler) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Each turn makes a real status call, so the handler gets to look at its core again and
        // again, and the loop ends with the first call that finds it gone.
        while (std::chrono::steady_clock::now() < deadline) {
            if (Stage(handler.handle("status", {})) == "disconnected") {
                return true;
            }
        }
        return false;
    }

    // Declared before port, because members are initialised in this order and freePort() needs the
    // harness.
    std::unique_ptr<BackendHarness> harness;
    int port;
    std::filesystem::path installation;
};

TEST_F(TunnelHandlerBackendTest, ConnectStatusCoreDeathAndDisconnectRunForReal) {
    auto handler = makeHandler();

    const auto connected = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(connected.isSuccess()) << Describe(connected);
    EXPECT_EQ(Stage(connected), "connected");

    const auto configPath = installation / "quorvane-sing-box.json";
    // The expected text is built again from an equal request, so the file has to match it byte for
    // byte.
    EXPECT_EQ(ReadFile(configPath), tunnel::BuildProxyCoreConfig(ConnectRequest()));
    EXPECT_TRUE(harness->isPrivateFile(configPath));
    // The id is taken while the core is alive, since the handler drops its core once it is gone.
    const auto firstCore = handler->state().core->processId();
    EXPECT_TRUE(harness->processExists(firstCore));
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, tunnel::kOurProxyServer);

    EXPECT_EQ(Stage(handler->handle("status", {})), "connected");

    harness->killProcess(firstCore);
    // No exit listener is set here, so the status call is what brings the loss to light. By the
    // time it answers "disconnected", the proxy must be off and the dead core reaped.
    ASSERT_TRUE(statusTurnsIdle(*handler));
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_FALSE(harness->processExists(firstCore));

    // The same handler has to connect again after a lost core, this time in the other mode.
    ASSERT_TRUE(handler->handle("connect", ConnectRequest("global")).isSuccess());
    const auto secondCore = handler->state().core->processId();
    const auto idle = handler->handle("disconnect", EncodableMap{{"nodeId", "node-1"}});
    EXPECT_EQ(Stage(idle), "disconnected");
    EXPECT_FALSE(harness->processExists(secondCore));
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_EQ(handler->state().core, nullptr);
}

TEST_F(TunnelHandlerBackendTest, ACoreThatDiesUnderALiveConnectionIsNewsAtOnceOurOwnStopsAreNot) {
    auto handler = makeHandler();
    ExitNews news;
    handler->setCoreExitListener(news.listener());

    // A reconnect and a disconnect end cores on purpose: nobody is told.
    ASSERT_TRUE(handler->handle("connect", ConnectRequest()).isSuccess());
    // Connecting while connected replaces the first core, so this call ends a running one on
    // purpose.
    ASSERT_TRUE(handler->handle("connect", ConnectRequest()).isSuccess());
    handler->handle("disconnect", {});
    EXPECT_EQ(news.count(), 0);

    const auto connected = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(connected.isSuccess()) << Describe(connected);
    // The id is read before the kill, because state().core is null once coreExited has done its
    // work.
    const auto core = handler->state().core->processId();
    harness->killProcess(core);
    // The news comes without anyone asking for the status.
    ASSERT_TRUE(news.waitForCount(1));
    // The owner hands it to the thread that makes the calls, which takes the proxy away.
    handler->coreExited();
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_EQ(handler->state().core, nullptr);
    EXPECT_FALSE(handler->state().connected);
    EXPECT_EQ(Stage(handler->handle("status", {})), "disconnected");
    // Late or repeated news about a core that is gone changes nothing.
    ASSERT_TRUE(handler->handle("connect", ConnectRequest()).isSuccess());
    handler->coreExited();
    // A new core is running by now, so coreExited has to look at the core itself; taking the news
    // at its word would cut a live connection.
    EXPECT_TRUE(handler->state().connected);
    EXPECT_EQ(harness->systemProxy().enabled, true);
    // Shutting down ends the live core on purpose, so the count below stays at the one real loss.
    handler->shutDown();
    EXPECT_EQ(news.count(), 1);
}

TEST_F(TunnelHandlerBackendTest, WithBlockOnDropALostCoreKeepsTheProxyAcrossACrashUntilDisconnect) {
    auto handler = makeHandler();
    // Set before connecting, so the choice is already in force when the core is lost.
    ASSERT_TRUE(handler->handle("setBlockOnDrop", EncodableMap{{"enabled", true}}).isSuccess());
    ASSERT_TRUE(handler->handle("connect", ConnectRequest()).isSuccess());
    harness->killProcess(handler->state().core->processId());
    ASSERT_TRUE(statusTurnsIdle(*handler));
    // The stage is "disconnected" and yet the proxy stays on: programs that use it are still sent
    // to a port where no core answers, so their traffic fails instead of going out directly.
    EXPECT_TRUE(handler->state().blocked);
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, tunnel::kOurProxyServer);

    // The client crashes: its host is never heard from again (it stays alive here only so the
    // test leaks nothing). The next one finds the block and keeps it.
    auto next = std::make_unique<TunnelHandler>(
        harness->makePlatform(installation, harness->probeTargetUrl(), port), quick());
    next->clearStaleProxy();
    // Without a block, clearStaleProxy removes a leftover proxy of ours, as the last test shows.
    // Here it has to take over the block and leave the proxy on.
    EXPECT_TRUE(next->state().blocked);
    EXPECT_EQ(harness->systemProxy().enabled, true);

    // Disconnecting is what lifts the block. The mark file has to go along with the proxy, or a
    // later start would find a block that the user has already ended.
    EXPECT_EQ(Stage(next->handle("disconnect", {})), "disconnected");
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_FALSE(std::filesystem::exists(installation / tunnel::kBlockMarkFileName));
}

TEST_F(TunnelHandlerBackendTest, ReconnectReplacesTheRunningCore) {
    auto handler = makeHandler();
    ASSERT_TRUE(handler->handle("connect", ConnectRequest()).isSuccess());
    const auto firstCore = handler->state().core->processId();
    const auto again = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(again.isSuccess()) << Describe(again);
    // Both cores are given the same port, so the old one has to be gone before the new one can
    // listen.
    EXPECT_FALSE(harness->processExists(firstCore));
    EXPECT_TRUE(harness->processExists(handler->state().core->processId()));
    handler->shutDown();
    EXPECT_FALSE(harness->systemProxy().enabled);
}

TEST_F(TunnelHandlerBackendTest, ACoreThatEndsAtOnceIsAFailedStart) {
    harness->setCoreBehaviour("exit", port);
    // The default timings are used because the shorter start wait of quick() could run out before
    // the core has ended, and the failure would then show at a later step.
    auto handler = makeHandler(true, TunnelTimings{});
    const auto reply = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "START_FAILED");
    EXPECT_EQ(reply.methodError().message, "sing-box exited immediately.");
    EXPECT_EQ(handler->state().core, nullptr);
    EXPECT_FALSE(harness->systemProxy().enabled);
}

TEST_F(TunnelHandlerBackendTest, APortHeldByAnotherProgramIsAFailedStartAndTheProxyIsUntouched) {
    // The port stays taken for as long as this object lives, so it is held in a variable until the
    // end of the test.
    const auto other = harness->occupyPort(port);
    ASSERT_NE(other, nullptr);
    harness->setSystemProxy(kForeignProxy);
    auto handler = makeHandler(true, TunnelTimings{});
    const auto reply = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "START_FAILED");
    // The core cannot listen and ends, so the reply is the same as for a core that exits by
    // itself.
    EXPECT_EQ(reply.methodError().message, "sing-box exited immediately.");
    EXPECT_EQ(handler->state().core, nullptr);
    EXPECT_FALSE(handler->state().connected);
    // A start that fails must not have touched the system proxy, so the handler may switch it only
    // after the core has proved itself.
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, kForeignProxy.server);
}

TEST_F(TunnelHandlerBackendTest, ACoreThatIgnoresTerminationIsKilledAfterTheWait) {
    harness->setCoreBehaviour("ignore-term", port);
    TunnelTimings timings = quick();
    // disconnect waits this long for the core to obey before it is killed, so the short value
    // keeps the test quick.
    timings.stopWait = std::chrono::milliseconds(300);
    auto handler = makeHandler(true, timings);
    const auto connected = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(connected.isSuccess()) << Describe(connected);
    const auto core = handler->state().core->processId();
    const auto idle = handler->handle("disconnect", {});
    EXPECT_EQ(Stage(idle), "disconnected");
    // The core ignores the request to end, so it can be gone here only because it was killed.
    EXPECT_FALSE(harness->processExists(core));
    EXPECT_FALSE(harness->systemProxy().enabled);
}

TEST_F(TunnelHandlerBackendTest, ACoreThatCannotReachTheTargetFailsTheProbeAndIsStopped) {
    harness->setCoreBehaviour("refuse", port);
    harness->setSystemProxy(kForeignProxy);
    auto handler = makeHandler(true, quickToFail());
    const auto reply = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    // The code differs from START_FAILED: the core did come up, and it was the request through it
    // that failed.
    EXPECT_EQ(reply.methodError().code, "PROXY_TEST_FAILED");
    // This core was still running when the probe gave up, so the handler had to stop it itself;
    // TearDown checks that no child is left.
    EXPECT_EQ(handler->state().core, nullptr);
    // The user's own proxy was never touched.
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, kForeignProxy.server);
}

TEST_F(TunnelHandlerBackendTest, AMissingCoreIsUnavailableAndNothingIsWritten) {
    auto handler = makeHandler(false);
    // A missing core is no error for prepare, which succeeds and says that it is not ready. Only
    // connect turns it into an error.
    const auto prepared = handler->handle("prepare", {});
    ASSERT_TRUE(prepared.isSuccess());
    EXPECT_EQ(prepared.value().getIf<EncodableMap>()->at(EncodableValue("ready")),
              EncodableValue(false));
    const auto reply = handler->handle("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "UNAVAILABLE");
    // The core is looked for before the configuration is written, so a failed connect leaves no
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(installation / "quorvane-sing-box.json"));
}

TEST_F(TunnelHandlerBackendTest, SwitchingOffLeavesAForeignProxyAndClearsOurs) {
    auto handler = makeHandler();
    harness->setSystemProxy(kForeignProxy);
    // This handler never connected, so it can go only by what the settings hold: a server text
    // that is not ours has to survive both calls.
    handler->clearStaleProxy();
    handler->handle("disconnect", {});
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, kForeignProxy.server);

    // Our own server text with no core behind it, as a crash would leave it. There is no block
    // mark in this folder, so the proxy is taken away.
    harness->setSystemProxy({true, std::string(tunnel::kOurProxyServer)});
    handler->clearStaleProxy();
    EXPECT_FALSE(harness->systemProxy().enabled);
}

}  // namespace
}  // namespace quorvane::testing
