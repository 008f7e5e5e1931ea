/*
 * Drives a SessionController against a scripted HTTP service and checks its account actions,
 * device registration, node tests, connection resolving and the forced-upgrade check. A harness
 * joins the controller to the service, a store and a list that records each notification. Most
 * tests sign in first, then change what the service answers, run one controller coroutine to its
 * end with waitForTask, and compare the requests sent with the controller's state and
 * notifications. That order matters: signing in loads a dashboard and so sends requests of its
 * own, which is why counts are taken after it and compared relatively.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "support/qt/task_waiter.h"

#include "core/session_controller.h"
#include "support/qt/scripted_account_service.h"

namespace quorvane::core {
namespace {

using testing::ControllerHarness;
using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::ScriptedResponse;
using testing::userJson;
using testing::waitUntil;

TEST(SessionControllerActionsTest, AccountActionsCallTheServiceRefreshAndSetTheirNotice) {
    struct Case {
        const char* name;
        // These lambdas are not coroutines: they return the controller's own task, so no lambda
        // state has to survive until the task ends.
        std::function<QCoro::Task<void>(SessionController&)> run;
        QByteArray path;
        QString notice;
    };
    const Case cases[] = {
        {"register",
         [](SessionController& c) {
             return c.registerDevice(QStringLiteral("fp-1"), QStringLiteral("办公室电脑"),
                                     QStringLiteral("windows"));
         },
         "/devices/register", QStringLiteral("设备已登记。")},
        {"revoke", [](SessionController& c) { return c.revokeDevice(QStringLiteral("d1")); },
         "/devices/d1/revoke", QStringLiteral("设备已移除。")},
        {"trial", [](SessionController& c) { return c.activateTrial(); }, "/trial/activate",
         QStringLiteral("试用已开启。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        // Routes on the server take the full path with /api in front, while requestsTo and answer
        // on the service take the path without it. Only the revoke case uses this route, but
        // setting it in each pass is harmless.
        h.service.server.on("POST", "/api/devices/d1/revoke",
                            ScriptedResponse::json(200, Json::object()));
        h.signIn();
        // Signing in has already asked for /me, so the refresh after the action shows up as
        // exactly one more request rather than as a total of one.
        const auto meCalls = h.service.requestsTo("/me").size();
        const auto notified = h.notifications.size();

        quorvane::testing::waitForTask(c.run(*h.controller));
        const QByteArray& path = c.path;
        // Must stop the test when it fails, because the next line indexes the first request. A
        // size of 1 also shows that the action was not repeated.
        ASSERT_EQ(h.service.requestsTo(path).size(), 1);
        EXPECT_EQ(h.service.requestsTo(path)[0].header("authorization"), QByteArray("Bearer A1"));
        EXPECT_EQ(h.service.requestsTo("/me").size(), meCalls + 1);
        EXPECT_EQ(h.controller->noticeMessage(), c.notice);
        EXPECT_FALSE(h.controller->errorMessage().has_value());
        // Start (texts cleared), refresh start, refresh end; the notice rides on the next one.
        ASSERT_EQ(h.notifications.size(), notified + 3);
        EXPECT_FALSE(h.notifications.last().noticeMessage.has_value());
    }
}

// The parsed body is compared, not its bytes, so the Chinese device name has to survive the
// conversion from QString to UTF-8 and back through the JSON parser.
TEST(SessionControllerActionsTest, RegisterSendsTheDeviceInUtf8) {
    ControllerHarness h;
    h.signIn();
    quorvane::testing::waitForTask(h.controller->registerDevice(
        QStringLiteral("fp-1"), QStringLiteral("办公室电脑"), QStringLiteral("windows")));
    EXPECT_EQ(h.service.requestsTo("/devices/register").at(0).json(),
              (Json{{"deviceName", "办公室电脑"},
                    {"devicePlatform", "windows"},
                    {"deviceFingerprint", "fp-1"}}));
}

// A 409 is an ordinary refusal: the service's own text becomes the error, no notice is set and the
// session stays. Unlike the success notice above, the error is already in the last notification.
TEST(SessionControllerActionsTest, ARefusedActionShowsTheServicesMessage) {
    ControllerHarness h;
    h.signIn();
    h.service.answer("/trial/activate",
                     ScriptedResponse::json(409, Json{{"message", "试用已使用过"}}));
    quorvane::testing::waitForTask(h.controller->activateTrial());
    EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("试用已使用过"));
    EXPECT_FALSE(h.controller->noticeMessage().has_value());
    EXPECT_TRUE(h.controller->session().has_value());
    EXPECT_EQ(h.notifications.last().errorMessage, QStringLiteral("试用已使用过"));
}

TEST(SessionControllerActionsTest, AnActionThatEndsTheSessionNotifiesEvenWhenTheStoreFails) {
    // The trial is refused with 401 and so is the renewal: the session ends. Removing the stored
    // sign-in fails, and that failure reaches the caller, but only after the screens were told
    // that the user is signed out.
    ControllerHarness h;
    h.signIn();
    h.service.answer("/trial/activate",
                     ScriptedResponse::json(401, Json{{"message", "登录已失效"}}));
    // The service now rejects the refresh token from the sign-in, so the renewal that follows the
    // 401 fails as well. Without this the controller could renew and repeat the action.
    h.service.validRefreshToken = QStringLiteral("no longer valid");
    h.store->failRemovals = true;
    const auto notified = h.notifications.size();

    // waitForTask passes on the exception that ended the coroutine, which is how the store's
    // failure becomes visible here.
    EXPECT_THROW(quorvane::testing::waitForTask(h.controller->activateTrial()),
                 platform::PreferencesError);

    // At least two further notifications are required, which also guarantees that the last one is
    // not left over from the sign-in.
    ASSERT_GT(h.notifications.size(), notified + 1);
    EXPECT_FALSE(h.notifications.last().signedIn);
    EXPECT_EQ(h.notifications.last().noticeMessage, QStringLiteral("登录状态已过期，请重新登录。"));
    // The text is that of the refused renewal, not the trial's own 401 message, so the later
    // failure is the one shown.
    EXPECT_EQ(h.notifications.last().errorMessage, QStringLiteral("刷新令牌无效"));
}

// A device is registered only when it is not yet known and a seat is free. Revoked devices count
// for neither question: with two active and two revoked devices and a limit of 3, one seat is free
// and registration goes ahead.
TEST(SessionControllerActionsTest, AutomaticRegistrationRespectsSeatsAndKnownDevices) {
    const QString fingerprint = QStringLiteral("quorvane-mine");
    struct Case {
        const char* name;
        Json devices;
        int deviceLimit;
        // Two flags are needed because not registering has two meanings. Three foreign devices on
        // a limit of 3 give no request and the seats message; a device that is already known gives
        // no request and no message, even when the seats are full.
        bool registers;
        bool seatsFull;
    };
    // In the masked row the fingerprint "quor****" cannot equal "quorvane-mine", so the current
    // mark alone has to identify the device. In the row with a revoked device of the same
    // fingerprint, the limit is 1 and that seat is free again, so the device registers anew.
    const Case cases[] = {
        {"three of three",
         Json::array({deviceJson("d1", "f1"), deviceJson("d2", "f2"), deviceJson("d3", "f3")}), 3,
         false, true},
        {"two active and revoked ones",
         Json::array({deviceJson("d1", "f1"), deviceJson("d2", "f2"),
                      deviceJson("d3", "f3", false, true), deviceJson("d4", "f4", false, true)}),
         3, true, false},
        {"marked current though masked",
         Json::array(
             {deviceJson("d1", "f1"), deviceJson("d2", "quor****", true), deviceJson("d3", "f3")}),
         3, false, false},
        {"same fingerprint", Json::array({deviceJson("d1", "quorvane-mine")}), 1, false, false},
        {"revoked with my fingerprint",
         Json::array({deviceJson("d1", "quorvane-mine", false, true)}), 1, true, false},
        {"larger plan", Json::array({deviceJson("d1", "f1"), deviceJson("d2", "f2")}), 5, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        // Devices and limit have to be in place before signIn, since the sign-in loads them into
        // the dashboard.
        h.service.devices = c.devices;
        h.service.profile = userJson(QStringLiteral("u1"), c.deviceLimit);
        h.signIn();
        quorvane::testing::waitForTask(h.controller->ensureCurrentDeviceRegistered(
            fingerprint, QStringLiteral("PC"), QStringLiteral("windows")));
        EXPECT_EQ(h.service.requestsTo("/devices/register").size(), c.registers ? 1 : 0);
        EXPECT_EQ(h.controller->errorMessage() ==
                      QStringLiteral("当前账号设备席位已满，请先移除一台旧设备。"),
                  c.seatsFull);
    }
    {
        // A fingerprint of nothing but spaces counts as missing, so no registration is sent for
        // it.
        ControllerHarness h;
        h.signIn();
        quorvane::testing::waitForTask(h.controller->ensureCurrentDeviceRegistered(
            QStringLiteral("   "), QStringLiteral("PC"), QStringLiteral("windows")));
        EXPECT_TRUE(h.service.requestsTo("/devices/register").isEmpty());
    }
}

TEST(SessionControllerActionsTest, TestNodesRunsOnceAtATimeAndUpdatesTheNodes) {
    ControllerHarness h;
    h.signIn();
    // Changed after the sign-in, so the new ids can only come from the node test.
    h.service.nodes = Json::array({nodeJson(QStringLiteral("n1")), nodeJson(QStringLiteral("n5"))});
    h.service.recommended = Json{{"node", nodeJson(QStringLiteral("n8"))}};
    // Both tasks are started before either is awaited, so the second call finds the first still
    // running and has to end without a request of its own.
    auto first = h.controller->testNodes();
    auto second = h.controller->testNodes();
    quorvane::testing::waitForTask(std::move(second));
    quorvane::testing::waitForTask(std::move(first));

    const auto nodeCalls = h.service.requestsTo("/nodes");
    ASSERT_EQ(nodeCalls.size(), 2);  // the sign-in's and one test
    // Only the test asks for refresh=true; the request made by the sign-in carries no query at
    // all.
    EXPECT_EQ(nodeCalls.last().query, QByteArray("refresh=true"));
    EXPECT_FALSE(nodeCalls.first().hasQuery);
    QStringList ids;
    for (const NodeRecord& node : h.controller->dashboard()->nodes) {
        ids.append(node.id);
    }
    // The recommended n8 is missing from the served list n1, n5, so it is put in front of it.
    EXPECT_EQ(ids, (QStringList{"n8", "n1", "n5"}));
    EXPECT_EQ(h.controller->dashboard()->assignedNode->node.id, QStringLiteral("n8"));
    EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("节点状态与延迟参考已更新。"));
    EXPECT_FALSE(h.controller->isTestingNodes());
}

TEST(SessionControllerActionsTest, ANodeTestOverItsLimitGivesItsTextAndEnds) {
    // The first argument is the announcement poll interval, long enough here to keep polls out of
    // the test; the second is the time limit for a node test.
    ControllerHarness h(std::chrono::seconds(60), std::chrono::milliseconds(150));
    h.signIn();
    // Has to follow signIn, which loads /nodes itself and would otherwise wait for an answer that
    // never comes.
    h.service.answer("/nodes", ScriptedResponse::neverAnswer());
    quorvane::testing::waitForTask(h.controller->testNodes());
    EXPECT_EQ(h.controller->errorMessage(),
              QStringLiteral("节点测速超时，请稍后重试或直接选择当前可用节点。"));
    EXPECT_FALSE(h.controller->isTestingNodes());
    EXPECT_TRUE(h.notifications.last().errorMessage.has_value());
    EXPECT_FALSE(h.notifications.last().isTestingNodes);
    // The old node list stays.
    EXPECT_EQ(h.controller->dashboard()->nodes.value(0).id, QStringLiteral("n1"));
}

// A refused token in a node test is handled differently from one in an account action: no renewal
// is tried, and the session ends at once with the expiry notice.
TEST(SessionControllerActionsTest, ANodeTestRefusalEndsTheSessionWithoutRenewal) {
    ControllerHarness h;
    h.signIn();
    h.service.acceptedToken = QStringLiteral("other");
    quorvane::testing::waitForTask(h.controller->testNodes());
    EXPECT_TRUE(h.service.requestsTo("/auth/refresh").isEmpty());
    EXPECT_FALSE(h.controller->session().has_value());
    EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("登录状态已过期，请重新登录。"));
}

// Resolving takes two requests: the assignment yields a node and a token, and that token is then
// exchanged for the connection profile. The assigned node may differ from the one asked for, here
// n9 instead of n1.
TEST(SessionControllerActionsTest, ResolveReturnsTheAssignedNodeWithItsProfile) {
    ControllerHarness h;
    h.signIn();
    h.service.assigned = Json{
        {"node", nodeJson(QStringLiteral("n9"), QStringLiteral("us"), QStringLiteral("Dallas"))},
        {"assignmentToken", "tok-9"}};
    // A copy, because resolving changes the dashboard's node list.
    const NodeRecord asked = h.controller->dashboard()->nodes.first();
    const NodeRecord resolved = quorvane::testing::waitForTask(
        h.controller->resolveConnectionNode(asked, QStringLiteral("  fp-7 "), true));

    EXPECT_EQ(resolved.id, QStringLiteral("n9"));
    ASSERT_TRUE(resolved.connectionConfig.has_value());
    EXPECT_EQ(resolved.connectionConfig->host, QStringLiteral("edge.example.net"));
    EXPECT_EQ(resolved.connectionConfig->port, 8443);
    // The node id and region come from the node asked for, and the fingerprint "  fp-7 " is sent
    // trimmed. forceReassign appears because true was passed.
    EXPECT_EQ(h.service.requestsTo("/nodes/assign").at(0).json(),
              (Json{{"nodeId", "n1"},
                    {"regionCode", "jp"},
                    {"deviceFingerprint", "fp-7"},
                    {"forceReassign", true}}));
    EXPECT_EQ(h.service.requestsTo("/nodes/connect-profile").at(0).json(),
              (Json{{"assignmentToken", "tok-9"}, {"deviceFingerprint", "fp-7"}}));
    const DashboardState& dashboard = *h.controller->dashboard();
    // The assigned node also enters the dashboard: n9 was not listed, so it now stands first.
    EXPECT_EQ(dashboard.nodes.first().id, QStringLiteral("n9"));
    EXPECT_EQ(dashboard.assignedNode->assignmentToken, QStringLiteral("tok-9"));
    EXPECT_FALSE(h.controller->errorMessage().has_value());
}

TEST(SessionControllerActionsTest, ResolveRenewsAnExpiredTokenAndRepeatsTheWholeSequence) {
    ControllerHarness h;
    h.signIn();
    // The sign-in's token A1 is no longer accepted. The first assignment is refused, the renewal
    // brings A2, and the sequence restarts from the assignment, which makes two assignment
    // requests and one renewal.
    h.service.acceptedToken = QStringLiteral("A2");
    quorvane::testing::waitForTask(h.controller->resolveConnectionNode(
        h.controller->dashboard()->nodes.first(), QString(), false));
    EXPECT_EQ(h.service.requestsTo("/auth/refresh").size(), 1);
    EXPECT_EQ(h.service.requestsTo("/nodes/assign").size(), 2);
    // An empty fingerprint and a false forceReassign are left out of the body instead of being
    // sent as empty values.
    EXPECT_EQ(h.service.requestsTo("/nodes/assign").last().json(),
              (Json{{"nodeId", "n1"}, {"regionCode", "jp"}}));
    EXPECT_EQ(h.service.requestsTo("/nodes/connect-profile").last().header("authorization"),
              QByteArray("Bearer A2"));
}

// Resolving reports failure by exception only. The controller keeps no error text and sends no
// notification, so the caller has to show the message itself.
TEST(SessionControllerActionsTest, ResolveFailuresReachTheCaller) {
    ControllerHarness h;
    h.signIn();
    h.service.answer("/nodes/assign", ScriptedResponse::json(403, Json{{"message", "套餐已过期"}}));
    const auto notified = h.notifications.size();
    try {
        quorvane::testing::waitForTask(h.controller->resolveConnectionNode(
            h.controller->dashboard()->nodes.first(), QString(), false));
        // Without this line a call that returned normally would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "expected a failure";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("套餐已过期"));
        EXPECT_EQ(error.statusCode(), 403);
    }
    EXPECT_EQ(h.notifications.size(), notified);
    EXPECT_FALSE(h.controller->errorMessage().has_value());
}

TEST(SessionControllerActionsTest, TheReleaseGateComparesTheMinimumWithTheAppVersion) {
    struct Case {
        Json channel;
        bool forces;
    };
    // Merges the given keys over a channel for windows, so each row states only what it varies.
    auto windows = [](Json extra) {
        Json channel{{"platform", "windows"}};
        channel.update(extra);
        return channel;
    };
    const Case cases[] = {
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "1.0.22"}}), false},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "1.0.23"}}), true},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "1.1"}}), true},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "1.0.22.1"}}), true},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "1.0.21"}}), false},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "0.9.99"}}), false},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "v1.0.22-beta"}}), false},
        {windows({{"forceUpgrade", true}, {"minimumSupportedVersion", "  "}}), true},
        {windows({{"forceUpgrade", true}}), true},
        {windows({{"forceUpgrade", false}, {"minimumSupportedVersion", "9.0"}}), false},
        {windows({{"minimumSupportedVersion", "9.0"}, {"latestVersion", "9.0"}}), false},
        {Json{{"platform", "Windows"}, {"forceUpgrade", true}}, false},
        {Json{{"platform", "linux"}, {"forceUpgrade", true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel.dump());
        ControllerHarness h;
        h.service.releases = Json{{"channels", Json::array({c.channel})}};
        // The manifest is fetched without a sign-in, so the upgrade check also works for a
        // signed-out user.
        quorvane::testing::waitForTask(h.controller->refreshReleaseManifest());
        ASSERT_TRUE(h.controller->releaseManifest().has_value());
        EXPECT_EQ(h.controller->forceUpgradeRequired(), c.forces);
    }
    // No manifest at all (the fetch failed): never forces.
    ControllerHarness h;
    h.service.answer("/releases", ScriptedResponse::status(500));
    quorvane::testing::waitForTask(h.controller->refreshReleaseManifest());
    EXPECT_FALSE(h.controller->releaseManifest().has_value());
    EXPECT_FALSE(h.controller->forceUpgradeRequired());
}

TEST(SessionControllerActionsTest, VersionPartsAndComparison) {
    // Each run of digits becomes one part and everything else only separates, so the 4 of "beta4"
    // counts as a fourth part.
    EXPECT_EQ(_versionParts(QStringLiteral("rel-1.2.3-beta4")), (std::vector<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(_versionParts(QStringLiteral("..")), std::vector<qint64>{});
    // The middle number has twenty digits and does not fit into qint64. It becomes 0 but keeps its
    // place, so the 3 remains the third part.
    EXPECT_EQ(_versionParts(QStringLiteral("1.99999999999999999999.3")),
              (std::vector<qint64>{1, 0, 3}));
    EXPECT_EQ(_compareVersions(QStringLiteral("1.0.22.0")), 0);
    EXPECT_LT(_compareVersions(QStringLiteral("1.0.22.1")), 0);
    EXPECT_GT(_compareVersions(QStringLiteral("1")), 0);
}

}  // namespace
}  // namespace quorvane::core
