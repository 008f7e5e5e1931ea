/*
 * Checks the closer that ends a connection still held by the host. A test scripts the host's
 * "status" and "disconnect" replies, lets the closer run and reads its counters and flags. The
 * closer looks first, disconnects if something is live, looks again, and keeps a retry pending
 * after a failure. The last test covers the opposite direction, where the host reports a lost
 * connection on the events channel.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/connection_engine/tunnel_events.h"
#include "core/tunnel_closer.h"
#include "scripted_tunnel_host.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using namespace quorvane::core::testing;
using quorvane::testing::waitForTask;
using quorvane::testing::waitUntil;
using std::chrono::milliseconds;

// The closer is not built by the fixture, so a test can choose the retry delay or take the host
// away first.
class TunnelCloserTest : public ::testing::Test {
protected:
    // One hour is far longer than a test runs, so a pending retry stays pending and cannot disturb
    // the counts. A test that wants the retry to fire passes a short delay.
    void makeCloser(milliseconds retry = std::chrono::hours(1)) {
        closer = std::make_unique<TunnelCloser>(&messenger, TunnelCloserTimings{retry});
    }

    messenger::BinaryMessenger messenger;
    std::unique_ptr<ScriptedTunnelHost> host = std::make_unique<ScriptedTunnelHost>(&messenger);
    std::unique_ptr<TunnelCloser> closer;
};

TEST_F(TunnelCloserTest, EndsALiveConnectionAndLeavesAnIdleHostAlone) {
    // Two replies for two looks: active makes the closer disconnect, idle confirms that it worked.
    // The idle one then repeats, so the second closeConnection() finds nothing to end and the
    // closed count stays at 1.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply()),
                               MethodResponse::success(idleReply())};
    host->scriptSuccess("disconnect", idleReply());
    makeCloser();
    waitForTask(closer->closeConnection());
    EXPECT_EQ(host->methods(), (QList<std::string>{"status", "disconnect", "status"}));
    EXPECT_EQ(closer->closedCount(), 1u);
    EXPECT_FALSE(closer->isHostConnected());
    EXPECT_FALSE(closer->errorMessage().has_value());

    // Idle now: one look, nothing ended, nothing told.
    waitForTask(closer->closeConnection());
    EXPECT_EQ(host->count("disconnect"), 1);
    EXPECT_EQ(closer->closedCount(), 1u);
}

// The first attempt meets a host that stays connected and refuses to stop. It counts as one
// failure, shows the closer's own text instead of the host's, and leaves a retry pending.
TEST_F(TunnelCloserTest, AFailedAttemptIsToldAndTriedAgainUntilItWorks) {
    host->scriptSuccess("status", activeStatusReply());
    host->script("disconnect", MethodResponse::error("IO_ERROR", "Could not stop."));
    makeCloser(milliseconds(5));
    waitForTask(closer->closeConnection());
    EXPECT_TRUE(closer->isHostConnected());
    EXPECT_EQ(closer->failureCount(), 1u);
    EXPECT_EQ(closer->errorMessage(), TunnelCloser::failureText());
    EXPECT_TRUE(closer->isRetrying());

    // The host's trouble passes; the next retry ends the connection.
    host->scripts["disconnect"] = {MethodResponse::success(idleReply())};
    // Both queues are replaced before the event loop runs again, so the next retry sees a
    // consistent host: active, a disconnect that works, then idle.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply()),
                               MethodResponse::success(idleReply())};
    // The test asks for nothing more here. Waiting runs the event loop, and the 5 ms retry does
    // the closing, which also clears the error.
    ASSERT_TRUE(waitUntil([&] { return closer->closedCount() == 1; }));
    EXPECT_FALSE(closer->isHostConnected());
    EXPECT_FALSE(closer->errorMessage().has_value());
    EXPECT_FALSE(closer->isRetrying());
}

// Relies on the one-hour delay: the retry is still waiting when stop() is called, so the flag can
// drop only because of that call.
TEST_F(TunnelCloserTest, StopHandsTheConnectionBackWithoutRetrying) {
    host->scriptSuccess("status", activeStatusReply());
    host->script("disconnect", MethodResponse::error("IO_ERROR", "Could not stop."));
    makeCloser();
    waitForTask(closer->closeConnection());
    ASSERT_TRUE(closer->isRetrying());
    closer->stop();
    EXPECT_FALSE(closer->isRetrying());
}

// An unanswered channel and a null messenger are both read as no connection. Neither counts as a
// failure, so no error is shown.
TEST_F(TunnelCloserTest, WithoutAHostThereIsNothingToClose) {
    host.reset();
    makeCloser();
    waitForTask(closer->closeConnection());
    EXPECT_FALSE(closer->isHostConnected());
    EXPECT_EQ(closer->failureCount(), 0u);
    TunnelCloser noMessenger(static_cast<messenger::BinaryMessenger*>(nullptr));
    waitForTask(noMessenger.closeConnection());
    EXPECT_FALSE(noMessenger.isHostConnected());
}

TEST_F(TunnelCloserTest, TheHostsEventsChannelCarriesTheLostConnection) {
    TunnelEvents events(&messenger);
    int lost = 0;
    QObject::connect(&events, &TunnelEvents::connectionLost, [&] { ++lost; });
    // The test takes the host's part and calls the client on the events channel; the signal must
    // have fired by the time the call is answered.
    messenger::MethodChannel channel(&messenger, QString::fromLatin1(TunnelEvents::kChannelName));
    waitForTask(channel.invokeMethod(QStringLiteral("connectionLost")));
    EXPECT_EQ(lost, 1);
    // A method the client does not know is turned down, and the caller sees that as the exception
    // for an unhandled call.
    EXPECT_THROW(waitForTask(channel.invokeMethod(QStringLiteral("somethingElse"))),
                 messenger::MissingPluginException);
}

}  // namespace
}  // namespace quorvane::core
