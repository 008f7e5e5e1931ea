// Everything for real on each platform: the tunnel host on its platform thread behind a real
// messenger, the stand-in core as a child process, the platform's probe through it to a local
// HTTPS page, and the platform's system proxy store (GNOME proxy settings in a temporary key
// file on Linux, a registry key of the test's own on Windows).
#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backend_harness.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"
#include "host/tunnel/system_proxy.h"
#include "host/tunnel_host.h"
#include "host/tunnel_host/channel_call.h"

namespace quorvane::testing {
namespace {

using codec::EncodableMap;
using codec::EncodableValue;

EncodableValue ConnectRequest() {
    return EncodableMap{
        {"nodeId", "node-1"},
        {"nodeName", "Local"},
        {"regionCode", "xx"},
        {"proxyMode", "smart"},
        {"connectionConfig",
         EncodableMap{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"}, {"host", "127.0.0.1"}}}};
}

std::string Stage(const ChannelOutcome& outcome) {
    if (!outcome.value) {
        return outcome.errorCode();
    }
    return *outcome.value->getIf<EncodableMap>()->at(EncodableValue("stage")).getIf<std::string>();
}

TEST(TunnelHostBackendTest, ConnectsMonitorsAndShutsDownForReal) {
    auto harness = MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    tunnel::TunnelTimings timings;
    timings.startGrace = std::chrono::milliseconds(100);

    messenger::BinaryMessenger messenger;
    messenger::MethodChannel channel(&messenger, QStringLiteral("quorvane/tunnel"));
    host::TunnelHost host(harness->makePlatform(installation, harness->probeTargetUrl(), port),
                          timings);
    host.clearStaleProxy();
    host.serve(messenger);

    const auto connected = Call(channel, "connect", ConnectRequest());
    ASSERT_EQ(Stage(connected), "connected") << connected.errorCode();
    EXPECT_TRUE(std::filesystem::exists(installation / "quorvane-sing-box.json"));
    EXPECT_EQ(harness->systemProxy().enabled, true);
    EXPECT_EQ(harness->systemProxy().server, tunnel::kOurProxyServer);
    EXPECT_EQ(Stage(Call(channel, "status")), "connected");

    // The core dies under the connection: a status poll notices and takes the proxy away.
    const auto cores = harness->childProcessIds();
    ASSERT_EQ(cores.size(), 1u);
    harness->killProcess(cores.front());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Stage(Call(channel, "status")) != "disconnected") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    EXPECT_FALSE(harness->systemProxy().enabled);

    ASSERT_EQ(Stage(Call(channel, "connect", ConnectRequest())), "connected");
    EXPECT_TRUE(harness->hasChildProcesses());
    host.shutDown();
    EXPECT_FALSE(harness->systemProxy().enabled);
    EXPECT_FALSE(harness->hasChildProcesses());
    EXPECT_TRUE(Call(channel, "status").missing);
}

TEST(TunnelHostBackendTest, ACoreThatDiesTakesTheProxyWithItBeforeAnyStatusCall) {
    auto harness = MakeBackendHarness();
    const int port = harness->freePort();
    harness->setCoreBehaviour("", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    tunnel::TunnelTimings timings;
    timings.startGrace = std::chrono::milliseconds(100);

    messenger::BinaryMessenger messenger;
    messenger::MethodChannel channel(&messenger, QStringLiteral("quorvane/tunnel"));
    host::TunnelHost host(harness->makePlatform(installation, harness->probeTargetUrl(), port),
                          timings);
    host.serve(messenger);

    const auto connected = Call(channel, "connect", ConnectRequest());
    ASSERT_EQ(Stage(connected), "connected") << connected.errorCode();
    ASSERT_EQ(harness->systemProxy().enabled, true);
    const auto cores = harness->childProcessIds();
    ASSERT_EQ(cores.size(), 1u);

    harness->killProcess(cores.front());
    const auto killed = std::chrono::steady_clock::now();
    // No call on the channel: the host hears of the core's end by itself.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !harness->systemProxy().enabled; }));
    // For the record (not a limit of the test): how long the proxy pointed at a dead port.
    ::testing::Test::RecordProperty(
        "proxyOffAfterMs", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - killed)
                                                .count()));
    EXPECT_FALSE(harness->hasChildProcesses());
    // The next poll gets the idle reply, as it would have found the core gone itself.
    const auto status = Call(channel, "status");
    ASSERT_TRUE(status.value);
    EXPECT_EQ(Stage(status), "disconnected");
    EXPECT_EQ(status.value->getIf<EncodableMap>()->at(EncodableValue("message")),
              EncodableValue("Native tunnel bridge is idle."));
    host.shutDown();
    EXPECT_FALSE(harness->systemProxy().enabled);
}

TEST(TunnelHostBackendTest, ShutDownDuringAConnectToAStalledCoreEndsPromptlyWithTheProxyOff) {
    auto harness = MakeBackendHarness();
    const int port = harness->freePort();
    // The core takes connections and never answers: the probe waits on it.
    harness->setCoreBehaviour("stall", port);
    harness->setSystemProxy({false, ""});
    const auto installation = harness->makeInstallation(true);
    tunnel::TunnelTimings timings;
    timings.startGrace = std::chrono::milliseconds(100);

    messenger::BinaryMessenger messenger;
    messenger::MethodChannel channel(&messenger, QStringLiteral("quorvane/tunnel"));
    host::TunnelHost host(harness->makePlatform(installation, harness->probeTargetUrl(), port),
                          timings);
    host.serve(messenger);
    auto connect = StartCall(channel, "connect", ConnectRequest());
    ASSERT_TRUE(ProcessEventsUntil([&] { return harness->hasChildProcesses(); }));

    const auto asked = std::chrono::steady_clock::now();
    host.shutDown();
    const auto took = std::chrono::steady_clock::now() - asked;
    // The window's end waits for this; the user must not see a client that will not close.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(harness->hasChildProcesses());
    EXPECT_FALSE(harness->systemProxy().enabled);
    ASSERT_TRUE(ProcessEventsUntil([&] { return connect->done; }));
    EXPECT_TRUE(connect->error || connect->missing);
}

}  // namespace
}  // namespace quorvane::testing

// GLib's key-file settings store reloads its file from a monitor on the main context. With Qt
// driving that context, a reload on the main thread can race with the platform thread's
// writes and bring back an older file (the desktop's real store, dconf, has no such reload).
// Qt's own event dispatcher leaves GLib's context alone. (Windows has no GLib; the setting does
// nothing there.)
int main(int argc, char** argv) {
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
