/*
 * Checks the life of a session in SessionController: restoring a stored sign-in, login and signup,
 * refreshing the dashboard, renewing tokens, following announcements and signing out. The harness
 * connects the controller to a scripted service and a store whose reads and failures the tests
 * control. What the service should answer during a sign-in is set before signIn or bootstrap, and
 * what should change later is set afterwards. Polls and streams run in the background, so those
 * tests wait for a condition with waitUntil or waitForOpenStreams before they check anything.
 */
#include "core/session_controller.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "support/qt/task_waiter.h"

#include "support/qt/scripted_account_service.h"

namespace quorvane::core {
namespace {

using testing::ControllerHarness;
using testing::deviceJson;
using testing::Json;
using testing::nodeJson;
using testing::ScriptedAccountService;
using testing::ScriptedResponse;
using testing::sessionJson;
using testing::userJson;
using testing::waitUntil;

// The notice shown when a session ends without the user asking for it. A refused login sets it
// too.
const QString kExpired = QStringLiteral("登录状态已过期，请重新登录。");

// Without a stored sign-in, starting up is purely local: one notification for the start, one for
// the end, and not even the release manifest is requested.
TEST(SessionControllerTest, AFirstStartWithoutSignInNotifiesTwiceAndSendsNothing) {
    ControllerHarness h;
    quorvane::testing::waitForTask(h.controller->bootstrap());
    // Stops the test on failure, since both entries are indexed next.
    ASSERT_EQ(h.notifications.size(), 2);
    EXPECT_TRUE(h.notifications[0].isBootstrapping);
    EXPECT_FALSE(h.notifications[1].isBootstrapping);
    EXPECT_FALSE(h.controller->session().has_value());
    EXPECT_TRUE(h.service.server.requests().isEmpty());
    EXPECT_FALSE(h.controller->noticeMessage().has_value());
}

// A restored sign-in leads to the same state as a fresh one, with a dashboard and a sync time, but
// with its own notice.
TEST(SessionControllerTest, AStoredSignInIsRestoredWithManifestAndDashboard) {
    ControllerHarness h;
    h.storeSignIn(sessionJson(QStringLiteral("A1"), QStringLiteral("R1")));
    h.service.releases = Json{
        {"channels", Json::array({Json{{"platform", "windows"}, {"latestVersion", "1.0.30"}}})}};
    quorvane::testing::waitForTask(h.controller->bootstrap());

    ASSERT_TRUE(h.controller->dashboard().has_value());
    EXPECT_EQ(h.controller->session()->accessToken, QStringLiteral("A1"));
    EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("已恢复上次登录状态。"));
    EXPECT_FALSE(h.controller->errorMessage().has_value());
    EXPECT_TRUE(h.controller->lastSyncedAt().has_value());
    // The current release is the manifest channel whose platform is "windows", the only one served
    // here.
    ASSERT_TRUE(h.controller->currentPlatformRelease().has_value());
    EXPECT_EQ(h.controller->currentPlatformRelease()->latestVersion, QStringLiteral("1.0.30"));
    EXPECT_FALSE(h.notifications.last().isBootstrapping);
    // The release manifest is asked for with the restored sign-in.
    EXPECT_EQ(h.service.requestsTo("/releases").at(0).header("authorization"),
              QByteArray("Bearer A1"));
}

TEST(SessionControllerTest, ARefusedStoredSignInIsClearedWithTheServicesMessage) {
    ControllerHarness h;
    // The service accepts neither of these tokens: the stored access token is refused, the one
    // renewal attempt fails, and the stored entry is removed so that the next start does not try
    // it again.
    h.storeSignIn(sessionJson(QStringLiteral("old"), QStringLiteral("old-refresh")));
    quorvane::testing::waitForTask(h.controller->bootstrap());

    EXPECT_EQ(h.service.requestsTo("/auth/refresh").size(), 1);
    EXPECT_FALSE(h.controller->session().has_value());
    EXPECT_FALSE(h.controller->dashboard().has_value());
    EXPECT_FALSE(h.storedSignIn().has_value());
    // Error and notice are set together: the error carries the service's text about the refresh
    // token, the notice tells the user to sign in again.
    EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("刷新令牌无效"));
    EXPECT_EQ(h.controller->noticeMessage(), kExpired);
    EXPECT_FALSE(h.controller->isBootstrapping());
}

TEST(SessionControllerTest, A401DuringRefreshRenewsTheTokenOnceAndRepeatsAllSevenCalls) {
    ControllerHarness h;
    // The stored token A0 differs from the accepted A2, while R1 is a valid refresh token, so the
    // first batch is refused and the renewal succeeds.
    h.storeSignIn(sessionJson(QStringLiteral("A0"), QStringLiteral("R1")));
    h.service.acceptedToken = QStringLiteral("A2");
    quorvane::testing::waitForTask(h.controller->bootstrap());

    const auto refreshes = h.service.requestsTo("/auth/refresh");
    ASSERT_EQ(refreshes.size(), 1);
    EXPECT_EQ(refreshes[0].json(), (Json{{"refreshToken", "R1"}}));
    // The renewal identifies itself by the refresh token in its body alone; the expired access
    // token is not sent along.
    EXPECT_FALSE(refreshes[0].hasHeader("authorization"));
    for (const QByteArray& path : ScriptedAccountService::kDashboardPaths) {
        // The last request of each path is examined because the first batch went out with the old
        // token.
        const auto requests = h.service.requestsTo(path);
        ASSERT_FALSE(requests.isEmpty()) << path.constData();
        // /plans is requested without a sign-in, even after the renewal.
        const QByteArray expected = path == "/plans" ? QByteArray() : QByteArray("Bearer A2");
        EXPECT_EQ(requests.last().header("authorization").value_or(QByteArray()), expected)
            << path.constData();
    }
    EXPECT_EQ(h.controller->session()->accessToken, QStringLiteral("A2"));
    const auto stored = h.storedSignIn();
    ASSERT_TRUE(stored.has_value());
    // Both tokens are replaced in the store. If only the access token were saved, the next start
    // would try to renew with R1 instead of R2.
    EXPECT_EQ((*stored)["accessToken"], "A2");
    EXPECT_EQ((*stored)["refreshToken"], "R2");
    EXPECT_FALSE(h.controller->errorMessage().has_value());
}

TEST(SessionControllerTest, ARefusedDashboardCallWaitsForTheOtherSixBeforeAnythingElse) {
    // /me is refused at once while the other calls of the batch answer only later. Nothing new
    // may go out (no renewal, no second batch) and the refresh may not end while any call of the
    // batch is still out, whether the renewal then succeeds or is refused.
    using testing::RecordedRequest;
    using testing::ScriptedHttpServer;
    // Long enough that a renewal sent straight after the refusal of /me would be seen well before
    // the other six answers begin.
    constexpr auto kLater = std::chrono::milliseconds(1000);
    for (const bool renewable : {true, false}) {
        SCOPED_TRACE(renewable ? "renewal accepted" : "renewal refused");
        // -1 means not yet recorded. Both counters are declared before the harness, so they
        // outlive the connected lambdas that write to them by reference.
        int answersAtRenewal = -1;
        int answersWhenDone = -1;
        ControllerHarness h;
        h.signIn();
        ScriptedHttpServer& server = h.service.server;
        // The announcement stream opened by the sign-in is answered before the count starts.
        ASSERT_TRUE(server.waitForOpenStreams(1));
        // Tells the two batches apart: as soon as a renewal request has been recorded, the
        // handlers below switch to their second behaviour. It looks at the recorded requests each
        // time it is called.
        const auto renewalSent = [&server] {
            return !server.requestsTo("/api/auth/refresh").isEmpty();
        };
        // Refuses /me at once in the first batch and answers it normally in the second.
        server.on("*", "/api/me", [&h, renewalSent](const RecordedRequest&) {
            return renewalSent() ? ScriptedResponse::json(200, h.service.profile)
                                 : ScriptedResponse::json(401, Json{{"message", "登录已失效"}});
        });
        // The other six dashboard calls. Together with /me they make up the seven that the counts
        // below rely on.
        const QList<std::pair<QByteArray, Json>> slowParts = {
            {"/subscription", h.service.subscription},
            {"/devices", h.service.devices},
            {"/plans", h.service.plans},
            {"/nodes", h.service.nodes},
            {"/announcements", h.service.announcements},
            {"/nodes/recommended", h.service.recommended}};
        // Each handler keeps its own copy of the body and delays it only until the renewal has
        // been sent, so a second batch is answered without waiting.
        for (const auto& [path, body] : slowParts) {
            server.on("*", "/api" + path, [renewalSent, body](const RecordedRequest&) {
                const ScriptedResponse answer = ScriptedResponse::json(200, body);
                return renewalSent() ? answer : answer.delayed(kLater);
            });
        }
        if (!renewable) {
            // Turns the renewal into a refusal, so no second batch follows and the session ends.
            h.service.validRefreshToken = QStringLiteral("no longer valid");
        }
        // The sign-in has already had its own answers, so the counts below are taken relative to
        // this value.
        const int before = server.answersBegun();
        // Reads the counter at the moment the renewal request arrives. Reading it after the
        // refresh would be too late, because the second batch would be included.
        QObject::connect(&server, &ScriptedHttpServer::requestReceived, [&](int index) {
            if (server.requests().at(index).path == "/api/auth/refresh") {
                answersAtRenewal = server.answersBegun();
            }
        });
        QObject::connect(h.controller.get(), &SessionController::changed, [&] {
            // Keeps only the first notification that reports the refresh as finished; later ones
            // must not overwrite the count.
            if (!h.controller->isRefreshing() && answersWhenDone < 0) {
                answersWhenDone = server.answersBegun();
            }
        });

        quorvane::testing::waitForTask(h.controller->refreshDashboard());

        ASSERT_EQ(h.service.requestsTo("/auth/refresh").size(), 1);
        // All seven answers of the first batch had begun before the renewal went out...
        EXPECT_EQ(answersAtRenewal - before, 7);
        // ...and before the refresh ended: seven, the renewal, and seven more when renewed.
        EXPECT_EQ(answersWhenDone - before, renewable ? 15 : 8);
        EXPECT_EQ(h.controller->session().has_value(), renewable);
    }
}

// The status alone does not decide. A 404 ends the session when its message says that the user is
// unknown, but another 404 or a 500 leaves session, dashboard, stored sign-in and polling in place
// and only sets the error.
TEST(SessionControllerTest, OnlyAnInvalidSessionEndsTheSession) {
    struct Case {
        const char* name;
        int status;
        const char* message;
        bool ends;
    };
    const Case cases[] = {
        {"unknown user", 404, "User not found", true},
        {"other 404", 404, "Node list missing", false},
        {"server error", 500, "Internal error", false},
        {"refused after renewal", 401, "Token revoked", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        h.signIn();
        // The answer applies to every later request for this path. In the 401 row the renewal
        // therefore succeeds, the repeated call is refused again, and that second refusal ends the
        // session.
        h.service.answer("/subscription",
                         ScriptedResponse::json(c.status, Json{{"message", c.message}}));
        quorvane::testing::waitForTask(h.controller->refreshDashboard());

        EXPECT_EQ(h.controller->errorMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(h.controller->session().has_value(), !c.ends);
        EXPECT_EQ(h.controller->dashboard().has_value(), !c.ends);
        EXPECT_EQ(h.storedSignIn().has_value(), !c.ends);
        // When the session survives, the notice is still the one from the sign-in: a failed
        // refresh does not clear it.
        EXPECT_EQ(h.controller->noticeMessage(), c.ends ? kExpired : QStringLiteral("已登录。"));
        EXPECT_EQ(h.controller->isAnnouncementPollingActive(), !c.ends);
        EXPECT_FALSE(h.controller->isRefreshing());
    }
}

TEST(SessionControllerTest, MalformedAnswersAreUnexpectedFailuresThatKeepTheDashboard) {
    ControllerHarness h;
    h.signIn();
    // The answer has status 200 but lacks a field the controller needs. Such an answer yields the
    // general sync message, since there is no text from the service to show.
    h.service.profile = Json{{"email", "ada@example.com"}};  // no id
    quorvane::testing::waitForTask(h.controller->refreshDashboard());
    EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("同步失败，请检查网络后重试。"));
    EXPECT_TRUE(h.controller->dashboard().has_value());
    EXPECT_TRUE(h.controller->session().has_value());
}

// An unlisted recommendation is put in front, so n9 with n1, n2 gives n9, n1, n2. A listed one
// leaves the order alone: n2 stays second.
TEST(SessionControllerTest, TheRecommendedNodeIsPutFirstOnlyWhenUnlisted) {
    struct Case {
        const char* name;
        Json recommended;
        QStringList ids;
        QString firstName;
    };
    // The "listed" row renames n2 to tell a moved entry from an untouched list: the first name
    // must remain Tokyo. The "flat answer" row gives the node directly instead of under a "node"
    // key, and both forms must be understood. A null answer means that there is no recommendation.
    const Case cases[] = {
        {"unlisted",
         Json{{"node",
               nodeJson(QStringLiteral("n9"), QStringLiteral("us"), QStringLiteral("Dallas"))}},
         {QStringLiteral("n9"), QStringLiteral("n1"), QStringLiteral("n2")},
         QStringLiteral("Dallas")},
        {"listed",
         Json{{"node",
               nodeJson(QStringLiteral("n2"), QStringLiteral("jp"), QStringLiteral("Renamed"))}},
         {QStringLiteral("n1"), QStringLiteral("n2")},
         QStringLiteral("Tokyo")},
        {"flat answer",
         nodeJson(QStringLiteral("n7"), QStringLiteral("sg"), QStringLiteral("SG")),
         {QStringLiteral("n7"), QStringLiteral("n1"), QStringLiteral("n2")},
         QStringLiteral("SG")},
        {"none",
         Json(nullptr),
         {QStringLiteral("n1"), QStringLiteral("n2")},
         QStringLiteral("Tokyo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        h.service.nodes = Json::array(
            {nodeJson(QStringLiteral("n1")),
             nodeJson(QStringLiteral("n2"), QStringLiteral("jp"), QStringLiteral("Osaka"))});
        h.service.recommended = c.recommended;
        h.signIn();
        const DashboardState& dashboard = *h.controller->dashboard();
        QStringList ids;
        for (const NodeRecord& node : dashboard.nodes) {
            ids.append(node.id);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(dashboard.nodes.first().name, c.firstName);
        // An assigned node is present whenever the service recommended one, whether or not the
        // node was already listed.
        EXPECT_EQ(dashboard.assignedNode.has_value(), !c.recommended.is_null());
    }
}

// Of three devices the revoked d2 is dropped, and the other two keep their order.
TEST(SessionControllerTest, RevokedDevicesAreLeftOutOfTheDashboard) {
    ControllerHarness h;
    h.service.devices =
        Json::array({deviceJson(QStringLiteral("d1"), QStringLiteral("f1")),
                     deviceJson(QStringLiteral("d2"), QStringLiteral("f2"), false, true),
                     deviceJson(QStringLiteral("d3"), QStringLiteral("f3"))});
    h.signIn();
    const auto& devices = h.controller->dashboard()->devices;
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].id, QStringLiteral("d1"));
    EXPECT_EQ(devices[1].id, QStringLiteral("d3"));
}

TEST(SessionControllerTest, LoginAndSignupSetTheirNoticesAndAWrongPasswordItsError) {
    {
        ControllerHarness h;
        quorvane::testing::waitForTask(
            h.controller->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("已登录。"));
        // The first notification already shows the login as running, so a screen can react before
        // the service answers.
        EXPECT_TRUE(h.notifications.first().isAuthenticating);
        EXPECT_FALSE(h.notifications.last().isAuthenticating);
        EXPECT_EQ((*h.storedSignIn())["refreshToken"], "R1");
    }
    {
        ControllerHarness h;
        quorvane::testing::waitForTask(h.controller->signup(
            QStringLiteral("ada@example.com"), QStringLiteral("Ada"), QStringLiteral("pw")));
        EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("账号已创建。"));
        EXPECT_EQ(h.service.requestsTo("/auth/signup").at(0).json(),
                  (Json{{"name", "Ada"}, {"email", "ada@example.com"}, {"password", "pw"}}));
    }
    {
        ControllerHarness h;
        quorvane::testing::waitForTask(
            h.controller->login(QStringLiteral("ada@example.com"), QStringLiteral("wrong")));
        EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("邮箱或密码错误"));
        // No session existed to expire, yet a refused login sets this notice beside the service's
        // error.
        EXPECT_EQ(h.controller->noticeMessage(), kExpired);
        EXPECT_FALSE(h.controller->session().has_value());
        EXPECT_FALSE(h.controller->isAuthenticating());
    }
    {
        // The sign-in cannot be kept: an unexpected failure, not a silent success.
        ControllerHarness h;
        // The service accepts the login, but the tokens cannot be written to the store. The
        // controller reports this with the same general text as a malformed answer.
        h.store->failWrites = true;
        quorvane::testing::waitForTask(
            h.controller->login(QStringLiteral("ada@example.com"), QStringLiteral("pw")));
        EXPECT_EQ(h.controller->errorMessage(), QStringLiteral("同步失败，请检查网络后重试。"));
        EXPECT_FALSE(h.controller->isAuthenticating());
    }
}

// Announcements arrive in two independent ways, a stream and a poll. Losing the stream does not
// stop the poll, and the stream is not tried again until a refresh.
TEST(SessionControllerTest, AFailedStreamIsReopenedAtTheNextRefreshWhileThePollGoesOn) {
    ControllerHarness h(std::chrono::milliseconds(30));
    // Set before the sign-in, because that is when the first stream is opened.
    h.service.failingStreamOpens = 1;
    h.signIn();
    ASSERT_TRUE(waitUntil([&] { return !h.controller->hasAnnouncementSubscription(); }));
    const auto polls = h.service.requestsTo("/announcements").size();
    ASSERT_TRUE(
        waitUntil([&] { return h.service.requestsTo("/announcements").size() >= polls + 2; }));
    EXPECT_TRUE(h.controller->isAnnouncementPollingActive());

    quorvane::testing::waitForTask(h.controller->refreshDashboard());
    // Two stream requests in total: the failed one from the sign-in and the one made by the
    // refresh. It is waited for because the refresh may end before the request has arrived.
    ASSERT_TRUE(
        waitUntil([&] { return h.service.requestsTo("/announcements/stream").size() == 2; }));
    ASSERT_TRUE(h.service.server.waitForOpenStreams(1));
    EXPECT_EQ(h.service.requestsTo("/announcements/stream").last().header("authorization"),
              QByteArray("Bearer A1"));

    // As a real service would, the list it serves holds the pushed notice too, so a poll that
    // answers after the push does not take it back.
    h.service.announcements =
        Json::array({Json{{"id", "a9"}, {"title", "维护通知"}, {"body", "今晚维护"}}});
    // The line breaks stand outside the raw string, where they are real newlines. The empty line
    // they form ends a server-sent event; without it the data would not be delivered.
    h.service.server.pushToStreams(
        R"(data: {"announcements":[{"id":"a9","title":"维护通知","body":"今晚维护"}]})"
        "\n\n");
    ASSERT_TRUE(waitUntil([&] {
        const auto& list = h.controller->dashboard()->announcements;
        return list.size() == 1 && list[0].title == QStringLiteral("维护通知");
    }));
}

// A stream closed by the service in good order counts as finished, not failed. The subscription is
// still reported, although no stream is open, and so the refresh sends no second stream request.
TEST(SessionControllerTest, AStreamThatEndedNormallyIsNotReopened) {
    ControllerHarness h;
    h.signIn();
    ASSERT_TRUE(h.service.server.waitForOpenStreams(1));
    h.service.server.endStreams();
    ASSERT_TRUE(h.service.server.waitForOpenStreams(0));
    quorvane::testing::waitForTask(h.controller->refreshDashboard());
    EXPECT_EQ(h.service.requestsTo("/announcements/stream").size(), 1);
    EXPECT_TRUE(h.controller->hasAnnouncementSubscription());
}

TEST(SessionControllerTest, ThePollReplacesTheAnnouncementsAndIgnoresRefusals) {
    ControllerHarness h(std::chrono::milliseconds(20));
    h.signIn();
    h.service.announcements = Json::array({Json{{"id", "a2"}, {"title", "Second"}, {"body", "B"}}});
    // No refresh is called here, so the new list can only have come in through the background
    // poll.
    ASSERT_TRUE(waitUntil([&] {
        return h.controller->dashboard()->announcements.value(0).title == QStringLiteral("Second");
    }));
    // From here on each poll is refused with 503. A refused poll must neither show an error nor
    // empty the list.
    h.service.answer("/announcements", ScriptedResponse::json(503, Json{{"message", "busy"}}));
    const auto polls = h.service.requestsTo("/announcements").size();
    // Waits for two further polls, not one, so that the first refusal has time to come back before
    // the state is checked.
    ASSERT_TRUE(
        waitUntil([&] { return h.service.requestsTo("/announcements").size() > polls + 1; }));
    EXPECT_FALSE(h.controller->errorMessage().has_value());
    EXPECT_EQ(h.controller->dashboard()->announcements.value(0).title, QStringLiteral("Second"));
}

TEST(SessionControllerTest, SignOutTellsTheServiceNothingAndKeepsManifestAndFingerprint) {
    ControllerHarness h;
    h.service.releases = Json{{"channels", Json::array({Json{{"platform", "windows"}}})}};
    // Set before the sign-in and stored without the surrounding spaces. It belongs to the device,
    // not the session, so it has to survive signing out.
    h.controller->setCurrentDeviceFingerprint(QStringLiteral("  quorvane-abc  "));
    h.signIn();
    const auto sent = h.service.server.requests().size();

    quorvane::testing::waitForTask(h.controller->clearSession());
    // Signing out is local. The request count is compared as a whole, so a call to any path would
    // be noticed.
    EXPECT_EQ(h.service.server.requests().size(), sent);
    EXPECT_FALSE(h.controller->session().has_value());
    EXPECT_FALSE(h.controller->dashboard().has_value());
    EXPECT_FALSE(h.controller->lastSyncedAt().has_value());
    EXPECT_FALSE(h.storedSignIn().has_value());
    EXPECT_FALSE(h.controller->isAnnouncementPollingActive());
    EXPECT_FALSE(h.controller->hasAnnouncementSubscription());
    EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("已退出登录。"));
    EXPECT_TRUE(h.controller->releaseManifest().has_value());
    EXPECT_EQ(h.controller->currentDeviceFingerprint(), QStringLiteral("quorvane-abc"));
    EXPECT_FALSE(h.notifications.last().signedIn);

    // A second sign-in shows that the kept fingerprint is still used: it goes out as a header with
    // the device request.
    h.signIn();
    EXPECT_EQ(h.service.requestsTo("/devices").last().header("x-device-fingerprint"),
              QByteArray("quorvane-abc"));
}

TEST(SessionControllerTest, ASignOutThatCannotRemoveTheStoredSignInKeepsTheUserSignedIn) {
    ControllerHarness h;
    h.signIn();
    h.store->failRemovals = true;
    // Empties the log of what the sign-in did, so that only the removals tried by the sign-out are
    // counted.
    h.store->log.clear();

    quorvane::testing::waitForTask(h.controller->clearSession());
    // Tried more than once, then said so; the next start would have signed the user back in.
    EXPECT_EQ(h.store->log.filter(QStringLiteral("remove ")).size(), 3);
    // Session and stored sign-in have to agree. If the session were dropped while the entry
    // remained, the user would seem signed out only until the next start.
    EXPECT_TRUE(h.controller->session().has_value());
    EXPECT_TRUE(h.storedSignIn().has_value());
    EXPECT_EQ(h.controller->errorMessage(),
              QStringLiteral("退出登录失败：本机保存的登录信息无法删除，请稍后再试。"));
    EXPECT_TRUE(h.notifications.last().signedIn);

    // Once the store works again, signing out signs out.
    h.store->failRemovals = false;
    // The failed attempt leaves nothing behind that blocks another one, and success also clears
    // its error text.
    quorvane::testing::waitForTask(h.controller->clearSession());
    EXPECT_FALSE(h.controller->session().has_value());
    EXPECT_FALSE(h.storedSignIn().has_value());
    EXPECT_EQ(h.controller->noticeMessage(), QStringLiteral("已退出登录。"));
    EXPECT_FALSE(h.controller->errorMessage().has_value());
}

}  // namespace
}  // namespace quorvane::core
