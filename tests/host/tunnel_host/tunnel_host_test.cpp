/*
 * Drives TunnelHost through a MethodChannel and a BinaryMessenger, with fakes in place of the
 * platform it controls. start() hands those fakes to the host and serves it on the messenger, so
 * it has to run before the first channel call. The host works on its own thread, while replies
 * reach the test body only when that body processes events. Tests that act in the middle of a
 * connect therefore use StartCall and hold the probe, where the others simply wait in Call.
 * Results are checked both in the replies and in what the fakes recorded.
 */
#include "host/tunnel_host.h"

#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "channel_call.h"
#include "engine/messenger/binary_messenger.h"
#include "engine/messenger/method_channel.h"
#include "host/tunnel/system_proxy.h"
#include "support/host/connected_texts.h"
#include "support/host/fake_tunnel_platform.h"

namespace quorvane::host {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;
using testing::Call;
using ::testing::ElementsAre;
using testing::FakeTunnelPlatform;
using testing::ProcessEventsUntil;
using testing::StartCall;

EncodableValue ConnectRequest() {
    return EncodableMap{{"nodeId", "node-1"},
                        {"proxyMode", "smart"},
                        {"connectionConfig", EncodableMap{{"uuid", "u-1"}, {"host", "h.example"}}}};
}

// Calls nest to follow a path: Entry(Entry(details, "snapshot"), "stage") reads the stage inside
// the snapshot map.
EncodableValue Entry(const EncodableValue& map, const char* key) {
    return map.getIf<EncodableMap>()->at(EncodableValue(key));
}

// A probe that notes the thread it runs on and holds each attempt until released.
class GatedProbe final : public tunnel::ConnectivityProbe {
public:
    // Waiting gives up the mutex, which lets the test body enter waitUntilStarted() and release()
    // meanwhile. The released flag stays set, so later attempts pass straight through.
    bool attempt() override {
        std::unique_lock lock(_mutex);
        _threadName = QThread::currentThread()->objectName().toStdString();
        _started = true;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _released; });
        return true;
    }
    // Does not wake a held attempt, so release() is the only way to end one.
    void interrupt() override {}

    // Returns true at once if the attempt began before this call, and false after ten seconds
    // instead of hanging the test.
    bool waitUntilStarted() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [this] { return _started; });
    }
    void release() {
        std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }
    std::string threadName() {
        std::lock_guard lock(_mutex);
        return _threadName;
    }

private:
    // Guards the three fields below, which the probing thread and the test body share.
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _started = false;
    bool _released = false;
    std::string _threadName;
};

class TunnelHostTest : public ::testing::Test {
protected:
    void start(tunnel::TunnelPlatform platform) {
        host = std::make_unique<TunnelHost>(std::move(platform));
        host->serve(messenger);
    }

    FakeTunnelPlatform fakes;
    messenger::BinaryMessenger messenger;
    messenger::MethodChannel channel{&messenger, QStringLiteral("quorvane/tunnel")};
    // Declared last so that it is destroyed first, while the messenger and fakes are still alive.
    std::unique_ptr<TunnelHost> host;
};

TEST_F(TunnelHostTest, AnswersTheChannelThroughTheRealCodec) {
    start(fakes.platform());

    const auto prepared = Call(channel, "prepare");
    ASSERT_TRUE(prepared.value);
    EXPECT_EQ(Entry(*prepared.value, "ready"), EncodableValue(true));

    // Method names are case-sensitive: the capital letter makes this an unknown method, not a
    // failed connect.
    EXPECT_TRUE(Call(channel, "Connect", ConnectRequest()).missing);

    const auto noMap = Call(channel, "connect", EncodableList{});
    ASSERT_TRUE(noMap.error);
    EXPECT_EQ(noMap.error->code, "INVALID_ARGUMENT");
    EXPECT_EQ(noMap.error->message, "Missing tunnel request.");

    // The running host sees this change because it shares the fake's state.
    fakes.files->present.clear();
    const auto missingCore = Call(channel, "connect", ConnectRequest());
    ASSERT_TRUE(missingCore.error);
    EXPECT_EQ(missingCore.error->code, "UNAVAILABLE");
    EXPECT_EQ(Entry(missingCore.error->details, "method"), EncodableValue("connect"));
    EXPECT_EQ(Entry(Entry(missingCore.error->details, "snapshot"), "stage"),
              EncodableValue("disconnected"));
}

TEST_F(TunnelHostTest, CallsRunOnThePlatformThreadOneAtATimeInArrivalOrder) {
    auto probe = std::make_shared<GatedProbe>();
    auto platform = fakes.platform();
    // Has to be replaced before start(), which moves the platform into the host.
    platform.probe = probe;
    start(platform);

    auto connect = StartCall(channel, "connect", ConnectRequest());
    // Blocking here without processing events is fine, as the attempt runs on another thread.
    ASSERT_TRUE(probe->waitUntilStarted());
    auto status = StartCall(channel, "status");
    // The window's thread stays free while the connect holds the platform thread.
    QCoreApplication::processEvents();
    EXPECT_FALSE(status->done);
    probe->release();

    ASSERT_TRUE(ProcessEventsUntil([&] { return connect->done && status->done; }));
    EXPECT_EQ(probe->threadName(), "platform");
    ASSERT_TRUE(connect->value);
    EXPECT_EQ(Entry(*connect->value, "stage"), EncodableValue("connected"));
    // The status was taken after the connect had finished.
    ASSERT_TRUE(status->value);
    EXPECT_EQ(Entry(*status->value, "message"), EncodableValue(testing::kActiveText));
}

TEST_F(TunnelHostTest, ShutDownCutsAConnectInProgressShortAndStopsItsCore) {
    fakes.probe->blockUntilInterrupted = true;
    start(fakes.platform());
    auto connect = StartCall(channel, "connect", ConnectRequest());
    ASSERT_TRUE(fakes.probe->waitForAttempt(std::chrono::seconds(10)));

    host->shutDown();

    // Checked before any events are processed, so shutDown() itself must have finished the cleanup
    // by the time it returns.
    EXPECT_FALSE(fakes.launcher->lastCore()->running());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    // The cut-off call still gets its reply, but that arrives through the event loop.
    ASSERT_TRUE(ProcessEventsUntil([&] { return connect->done; }));
    EXPECT_EQ(connect->errorCode(), "PROXY_TEST_FAILED");
    // Nobody answers the channel any more.
    EXPECT_TRUE(Call(channel, "status").missing);
}

TEST_F(TunnelHostTest, ShutDownWhileConnectedSwitchesOurProxyOffAndStopsTheCore) {
    start(fakes.platform());
    ASSERT_TRUE(Call(channel, "connect", ConnectRequest()).value);
    // Drops the entries written by the connect, leaving only those of the shutdown to compare.
    fakes.log->clear();

    host->shutDown();
    // Order matters: with the core stopped first, the system would briefly point at a proxy that
    // no longer answers.
    EXPECT_THAT(fakes.log->entriesStartingWith({"settings.write", "core."}),
                ElementsAre("settings.write ProxyEnable=0", "core.stop 1"));
    EXPECT_EQ(fakes.launcher->lastCore()->lastStopWait(), std::chrono::milliseconds(3000));

    fakes.log->clear();
    // Neither a second shutdown nor the destructor after it may touch the settings or the core
    // again.
    host->shutDown();
    host.reset();
    EXPECT_TRUE(fakes.log->entries().empty());
}

TEST_F(TunnelHostTest, ClearsAStaleProxyOfOursBeforeServing) {
    // Both values are needed for the case: the address marks the proxy as ours, and the 1 switches
    // it on.
    fakes.settings->texts["ProxyServer"] = std::string(tunnel::kOurProxyServer);
    fakes.settings->numbers["ProxyEnable"] = 1;
    TunnelHost idle(fakes.platform());
    idle.clearStaleProxy();
    EXPECT_FALSE(fakes.settings->proxyEnabled());
}

TEST_F(TunnelHostTest, DestroyingAConnectedHostShutsItDown) {
    start(fakes.platform());
    ASSERT_TRUE(Call(channel, "connect", ConnectRequest()).value);
    // No shutDown() call comes first, so the destructor alone has to stop the core and switch the
    // proxy off.
    host.reset();
    EXPECT_FALSE(fakes.launcher->lastCore()->running());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
}

}  // namespace
}  // namespace quorvane::host
