/*
 * Checks how the network guard follows the host's block on traffic after a dropped connection. The
 * guard and the scripted host share one messenger: a test changes the host's reply, lets the guard
 * refresh, set or restore, and reads back the guard's state. What the guard reports depends on the
 * order of the replies, since the first read is treated differently from later ones.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/network_guard.h"
#include "scripted_tunnel_host.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using namespace quorvane::core::testing;
using quorvane::testing::waitForTask;

// The first flag is the user's setting as the host holds it, the second whether traffic is being
// held back right now. They vary independently: true and false means armed with nothing blocked.
EncodableValue blockReply(bool armed, bool blocked) {
    return map({{"blockOnDrop", armed}, {"blocked", blocked}});
}

// The host is held by pointer so that a test can take it away while the messenger and the guard
// live on.
class NetworkGuardTest : public ::testing::Test {
protected:
    messenger::BinaryMessenger messenger;
    std::unique_ptr<ScriptedTunnelHost> host = std::make_unique<ScriptedTunnelHost>(&messenger);
    NetworkGuard guard{&messenger};
};

TEST_F(NetworkGuardTest, ABlockFoundAtTheFirstReadIsFromBeforeThisRunOneThatBeginsLaterIsNot) {
    host->scriptSuccess("blockStatus", blockReply(true, true));
    waitForTask(guard.refresh());
    EXPECT_TRUE(guard.isAvailable());
    EXPECT_TRUE(guard.isBlocked());
    EXPECT_TRUE(guard.blockedSinceStart());
    EXPECT_EQ(guard.blockCount(), 1u);

    // Lifted, then a connection drops: a new block, told again, and of this run.
    host->scripts["blockStatus"] = {MethodResponse::success(blockReply(true, false))};
    waitForTask(guard.refresh());
    EXPECT_FALSE(guard.isBlocked());
    host->scripts["blockStatus"] = {MethodResponse::success(blockReply(true, true))};
    waitForTask(guard.refresh());
    // Two looks at the same block: the step from unblocked to blocked is what counts, so the count
    // goes from 1 to 2 and not to 3.
    waitForTask(guard.refresh());
    EXPECT_TRUE(guard.isBlocked());
    EXPECT_FALSE(guard.blockedSinceStart());
    EXPECT_EQ(guard.blockCount(), 2u);
}

TEST_F(NetworkGuardTest, TheUsersChoiceReachesTheHostAndIsSentAgainWhenTheHostHoldsAnother) {
    host->scriptSuccess("setBlockOnDrop", blockReply(true, false));
    waitForTask(guard.setBlockOnDrop(true));
    ASSERT_EQ(host->calls.size(), 1u);
    EXPECT_EQ(host->calls[0].arguments, map({{"enabled", true}}));
    EXPECT_TRUE(guard.blockOnDrop());

    // A host that says otherwise (it could not take the last answer) hears the choice again.
    host->scriptSuccess("blockStatus", blockReply(false, false));
    // The host now reports the setting as off although the user chose on. The refresh answers with
    // a second "setBlockOnDrop", whose reply says on again.
    waitForTask(guard.refresh());
    EXPECT_EQ(host->methods(),
              (QList<std::string>{"setBlockOnDrop", "blockStatus", "setBlockOnDrop"}));
    EXPECT_TRUE(guard.blockOnDrop());
}

TEST_F(NetworkGuardTest, RestoringIsTheHostsDisconnectAndSaysWhetherTheBlockIsGone) {
    host->scriptSuccess("blockStatus", blockReply(true, true));
    waitForTask(guard.refresh());
    host->scriptSuccess("disconnect", idleReply());
    // The reply to "disconnect" says nothing about a block, so the result of restore() has to come
    // from this changed "blockStatus".
    host->scripts["blockStatus"] = {MethodResponse::success(blockReply(true, false))};
    EXPECT_TRUE(waitForTask(guard.restore()));
    EXPECT_FALSE(guard.isBlocked());

    host->scripts["blockStatus"] = {MethodResponse::success(blockReply(true, true))};
    // With the disconnect refused and the block still reported, restore() returns false instead of
    // throwing, and the guard stays blocked.
    host->scripts["disconnect"] = {MethodResponse::error("IO_ERROR", "no")};
    EXPECT_FALSE(waitForTask(guard.restore()));
    EXPECT_TRUE(guard.isBlocked());
}

TEST_F(NetworkGuardTest, AHostThatCannotBlockIsNeverShownAsBlocking) {
    // Nothing scripted: the host answers "not implemented", as an older host would.
    waitForTask(guard.refresh());
    waitForTask(guard.setBlockOnDrop(true));
    EXPECT_FALSE(guard.isAvailable());
    EXPECT_FALSE(guard.isBlocked());

    host.reset();
    // With no messenger at all, both tasks still finish, and restore() answers false.
    NetworkGuard alone{static_cast<messenger::BinaryMessenger*>(nullptr)};
    waitForTask(alone.refresh());
    EXPECT_FALSE(waitForTask(alone.restore()));
    EXPECT_FALSE(alone.isAvailable());
}

}  // namespace
}  // namespace quorvane::core
