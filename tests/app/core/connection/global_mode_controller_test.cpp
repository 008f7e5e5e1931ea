// The connection controller and global mode's right to open the TUN interface, against the
// host side of the tunnel channel speaking the real codec.
#include <gtest/gtest.h>

#include <memory>

#include "connection_test_support.h"
#include "core/connection_controller.h"
#include "scripted_tunnel_host.h"
#include "support/qt/in_memory_preferences_store.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using namespace quorvane::core::testing;
using quorvane::testing::InMemoryPreferencesStore;
using quorvane::testing::waitForTask;

// Takes the refusal apart into a flag and a reason code. The controller's sentence differs between
// "noCapability" on Linux and "notElevated" on Windows, so a case has to give the reason and
// platform that belong together.
EncodableValue accessReply(bool allowed, const char* reason, const char* platform = "linux") {
    return map({{"allowed", allowed},
                {"reason", reason},
                {"platform", platform},
                {"corePath", "/opt/quorvane/bin/sing-box"}});
}

// The access answer is nested whole under "access", so one grant reply carries both what became of
// the prompt and what the host allows afterwards.
EncodableValue grantReply(const char* outcome, EncodableValue access, const char* detail = "") {
    return map({{"outcome", outcome}, {"detail", detail}, {"access", std::move(access)}});
}

// Each test gets a controller with an adopted user, one known node and a host that already answers
// "prepare" and "status". What a test still has to script is its access, grant and connect
// replies.
class GlobalModeControllerTest : public ::testing::Test {
protected:
    // The two standing replies are queued before the controller is built, so a question asked from
    // then on finds an answer. The resolver hands the selected node back unchanged, which keeps
    // the service out of these tests. The user is adopted to the end before the nodes arrive, and
    // the single node n1 gives connect() something to work with.
    GlobalModeControllerTest() {
        host.scriptSuccess("prepare", preparationReply(true));
        host.scriptSuccess("status", idleReply());
        controller = std::make_unique<ConnectionController>(
            [](NodeRecord selected, ConnectionPreferences, bool) -> QCoro::Task<NodeRecord> {
                co_return selected;
            },
            std::make_shared<InMemoryPreferencesStore>(), &messenger);
        waitForTask(controller->adoptUser(QStringLiteral("u1")));
        controller->syncNodes({node(QStringLiteral("n1"), QStringLiteral("jp"))}, std::nullopt);
    }
    // The controller goes while the host and the messenger it points to are still there. The
    // members then fall in reverse order, the host before the messenger its channel was built on.
    ~GlobalModeControllerTest() override { controller.reset(); }

    messenger::BinaryMessenger messenger;
    ScriptedTunnelHost host{&messenger};
    std::unique_ptr<ConnectionController> controller;
};

// A refusal ends connect() at the access question: neither "prepare" nor "connect" reaches the
// host, the stage stays disconnected and the user reads a sentence chosen by the reason.
TEST_F(GlobalModeControllerTest, AGlobalConnectWithoutTheRightIsNotAskedFor) {
    const std::pair<EncodableValue, QString> cases[] = {
        {accessReply(false, "noCapability"),
         QStringLiteral(
             "全局模式需要网络管理权限：代理内核没有 cap_net_admin 权限，无法创建虚拟网卡。"
             "请点击“授予权限”，或改用智能代理。")},
        {accessReply(false, "notElevated", "windows"),
         QStringLiteral("全局模式需要管理员权限：当前以普通用户身份运行，代理内核无法创建虚拟网卡。"
                        "请点击“以管理员身份重新启动”，或改用智能代理。")},
    };
    controller->updateProxyMode(ProxyMode::global);
    for (const auto& [reply, text] : cases) {
        // Without this the second pass would also see the first pass's "globalModeAccess", and the
        // comparison with a single call would fail.
        host.calls.clear();
        // Replaces the queue instead of adding to it. The last reply repeats, so after the first
        // pass the Linux reply is still queued; a reply added behind it would be served one call
        // too late and the Windows case would read the Linux text.
        host.scripts["globalModeAccess"] = {MethodResponse::success(reply)};
        waitForTask(controller->connect());
        EXPECT_EQ(host.methods(), QList<std::string>{"globalModeAccess"});
        EXPECT_EQ(controller->errorMessage(), text);
        EXPECT_TRUE(controller->globalModeBlocked());
        EXPECT_FALSE(controller->isBusy());
        EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
        ASSERT_TRUE(controller->globalModeAccess().has_value());
        EXPECT_FALSE(controller->globalModeAccess()->allowed);
    }
}

// The scripted refusal is a trap: if the controller asked at all, the connect would be blocked.
// The mode is left as the controller starts, with no updateProxyMode call.
TEST_F(GlobalModeControllerTest, SmartModeIsNeverAskedAbout) {
    host.scriptSuccess("globalModeAccess", accessReply(false, "noCapability"));
    host.scriptSuccess("connect", connectedReply());
    waitForTask(controller->connect());
    EXPECT_EQ(host.count("globalModeAccess"), 0);
    EXPECT_EQ(host.count("connect"), 1);
    EXPECT_FALSE(controller->globalModeBlocked());
}

// The first connect has no access script, so the host answers "not implemented" and no access
// answer is kept. The second one gets a plain yes. Both must reach the host's "connect", which is
// why the count goes from 1 to 2.
TEST_F(GlobalModeControllerTest, AGlobalConnectGoesOnWhenAllowedOrWhenTheHostCannotTell) {
    controller->updateProxyMode(ProxyMode::global);
    host.scriptSuccess("connect", connectedReply());
    // A host of an earlier version answers "not implemented": the connect goes on as before.
    waitForTask(controller->connect());
    EXPECT_EQ(host.count("connect"), 1);
    EXPECT_FALSE(controller->globalModeAccess().has_value());

    waitForTask(controller->disconnect());
    host.scriptSuccess("globalModeAccess", accessReply(true, "fileCapability"));
    waitForTask(controller->connect());
    EXPECT_EQ(host.count("connect"), 2);
    EXPECT_FALSE(controller->globalModeBlocked());
    const auto methods = host.methods();
    // Asked right before the connect, and only then.
    EXPECT_EQ(methods.lastIndexOf("globalModeAccess") + 1, methods.lastIndexOf("prepare"));
}

// The one grant call also makes the connection: the test never calls connect() itself, yet the
// host sees one "connect" before the task ends.
TEST_F(GlobalModeControllerTest, AGrantedRightConnectsAtOnce) {
    controller->updateProxyMode(ProxyMode::global);
    host.scriptSuccess("globalModeAccess", accessReply(true, "fileCapability"));
    host.scriptSuccess("grantGlobalModeAccess",
                       grantReply("granted", accessReply(true, "fileCapability")));
    host.scriptSuccess("connect", connectedReply());
    // The fixture queued an idle status. Added behind it, the active reply would come second and
    // the first look would still say disconnected, so the queue is replaced.
    host.scripts["status"] = {MethodResponse::success(activeStatusReply())};
    waitForTask(controller->grantGlobalModeAccess());
    EXPECT_EQ(host.count("grantGlobalModeAccess"), 1);
    EXPECT_EQ(host.count("connect"), 1);
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::connected);
    EXPECT_FALSE(controller->isGrantingGlobalMode());
}

// A declined prompt is an answer and not a failure: the outcome is kept for the page to read,
// while the error message stays empty.
TEST_F(GlobalModeControllerTest, ADeclinedPromptChangesNothingAndConnectsNothing) {
    controller->updateProxyMode(ProxyMode::global);
    host.scriptSuccess("grantGlobalModeAccess",
                       grantReply("declined", accessReply(false, "noCapability")));
    waitForTask(controller->grantGlobalModeAccess());
    EXPECT_EQ(host.count("connect"), 0);
    ASSERT_TRUE(controller->globalModeGrant().has_value());
    EXPECT_EQ(controller->globalModeGrant()->outcome, QStringLiteral("declined"));
    EXPECT_FALSE(controller->isRelaunchingElevated());
    EXPECT_FALSE(controller->errorMessage().has_value());
}

TEST_F(GlobalModeControllerTest, AnElevatedCopyStartedMeansThisClientEnds) {
    controller->updateProxyMode(ProxyMode::global);
    host.scriptSuccess("grantGlobalModeAccess",
                       grantReply("relaunched", accessReply(false, "notElevated", "windows")));
    // The reply still says access is refused, because the right belongs to the elevated copy and
    // not to this process. The outcome "relaunched" alone sets the relaunching state.
    waitForTask(controller->grantGlobalModeAccess());
    EXPECT_TRUE(controller->isRelaunchingElevated());
    EXPECT_EQ(host.count("connect"), 0);
    // Nothing more is asked of the host while the copy takes over.
    waitForTask(controller->grantGlobalModeAccess());
    EXPECT_EQ(host.count("grantGlobalModeAccess"), 1);
}

// The task outlives its controller. What is left of connect() after the host's answer must notice
// that the controller is gone and end without using it.
TEST_F(GlobalModeControllerTest, ALostControllerMidCheckTouchesNothing) {
    controller->updateProxyMode(ProxyMode::global);
    host.scriptSuccess("globalModeAccess", accessReply(false, "noCapability"));
    // Started but not awaited, so that the controller can be destroyed while the call is under
    // way. The task is then moved into waitForTask, which lets it run to its end.
    auto connecting = controller->connect();
    controller.reset();
    waitForTask(std::move(connecting));
    EXPECT_EQ(host.count("connect"), 0);
}

}  // namespace
}  // namespace quorvane::core
