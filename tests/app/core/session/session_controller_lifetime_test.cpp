// Disposing of or destroying the controller while its operations wait must neither crash nor
// notify; these run under AddressSanitizer in CI.

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <qcoro/qcorotimer.h>
#include <QTimer>
#include "support/qt/task_waiter.h"

#include "core/session_controller.h"
#include "support/qt/scripted_account_service.h"

namespace quorvane::core {
namespace {

using testing::ControllerHarness;
using testing::Json;
using testing::ScriptedResponse;
using testing::waitUntil;

// Dispose leaves the object alive but inactive; Destroy frees it while its coroutines are still
// suspended, so they may not touch it when they resume.
enum class End { Dispose, Destroy };

// After Destroy the harness holds a null controller. Callers may therefore look only at the
// service, the store and the notifications once this returns.
void endController(ControllerHarness& h, End how) {
    if (how == End::Dispose) {
        h.controller->dispose();
        EXPECT_FALSE(h.controller->isAnnouncementPollingActive());
        EXPECT_FALSE(h.controller->hasAnnouncementSubscription());
    } else {
        h.controller.reset();
    }
}

class SessionControllerLifetimeTest : public ::testing::TestWithParam<End> {};

TEST_P(SessionControllerLifetimeTest, EndingMidRefreshAbandonsTheAnswers) {
    // The short poll interval matters for the end of the test: within its 60 ms pause a poll timer
    // left running would fire about three times.
    ControllerHarness h(std::chrono::milliseconds(20));
    h.signIn();
    const auto sent = h.service.server.requests().size();
    h.service.server.holdAnswers();
    auto refresh = h.controller->refreshDashboard();
    // A refresh sends seven requests at once. Waiting for seven more than before makes sure the
    // controller ends while they are out.
    ASSERT_TRUE(h.service.server.waitForRequests(int(sent) + 7));

    // Counted after the refresh has announced its start, so any increase must come from after the
    // end.
    const auto notified = h.notifications.size();
    endController(h, GetParam());
    h.service.server.releaseAnswers();
    // The abandoned refresh still has to finish, and to do so without an exception, which
    // waitForTask would pass on.
    quorvane::testing::waitForTask(std::move(refresh));
    EXPECT_EQ(h.notifications.size(), notified);
    // Nothing was started on behalf of the ended controller: no new stream, no more polls.
    const auto afterwards = h.service.server.requests().size();
    QTimer pause;
    pause.start(60);
    quorvane::testing::waitForTask(qCoro(pause).waitForTimeout());
    EXPECT_EQ(h.service.server.requests().size(), afterwards);
}

TEST_P(SessionControllerLifetimeTest, EndingMidRenewalAbandonsTheNewSignIn) {
    ControllerHarness h;
    h.signIn();
    h.service.acceptedToken = QStringLiteral("A2");
    // Delays the renewal's answer by 50 ms, so that it arrives only after the controller has
    // ended.
    h.service.server.on("*", "/api/auth/refresh",
                        ScriptedResponse::json(200, h.service.renewedSession)
                            .delayed(std::chrono::milliseconds(50)));
    auto refresh = h.controller->refreshDashboard();
    ASSERT_TRUE(waitUntil([&] { return !h.service.requestsTo("/auth/refresh").isEmpty(); }));
    const auto notified = h.notifications.size();
    // The store still holds the old sign-in at this point. The tokens that arrive after the end
    // must not be written over it.
    const auto stored = h.storedSignIn();
    endController(h, GetParam());
    quorvane::testing::waitForTask(std::move(refresh));
    EXPECT_EQ(h.notifications.size(), notified);
    EXPECT_EQ(h.storedSignIn(), stored);
}

TEST_P(SessionControllerLifetimeTest, EndingMidNodeTestAbandonsTheTest) {
    // Once with the answers late, once with the time limit running out after the end.
    for (const bool timeLimit : {false, true}) {
        SCOPED_TRACE(timeLimit ? "time limit" : "late answers");
        // Each pass lets only one of the two events happen: answers after 50 ms with a limit of
        // 5000 ms, or no answer at all with a limit of 50 ms.
        ControllerHarness h(std::chrono::seconds(60),
                            std::chrono::milliseconds(timeLimit ? 50 : 5000));
        h.signIn();
        h.service.answer("/nodes", timeLimit ? ScriptedResponse::neverAnswer()
                                             : ScriptedResponse::json(200, h.service.nodes)
                                                   .delayed(std::chrono::milliseconds(50)));
        auto test = h.controller->testNodes();
        // The first of the two requests is the sign-in's, so the second shows that the node test
        // is under way.
        ASSERT_TRUE(waitUntil([&] { return h.service.requestsTo("/nodes").size() == 2; }));
        const auto notified = h.notifications.size();
        endController(h, GetParam());
        quorvane::testing::waitForTask(std::move(test));
        EXPECT_EQ(h.notifications.size(), notified);
    }
}

TEST_P(SessionControllerLifetimeTest, EndingMidLoginAndMidBootstrapIsQuiet) {
    {
        ControllerHarness h;
        // Held before the login begins, so its very first request hangs and the controller ends
        // before it is signed in.
        h.service.server.holdAnswers();
        auto login = h.controller->login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        ASSERT_TRUE(h.service.server.waitForRequests(1));
        const auto notified = h.notifications.size();
        endController(h, GetParam());
        h.service.server.releaseAnswers();
        quorvane::testing::waitForTask(std::move(login));
        EXPECT_EQ(h.notifications.size(), notified);
        // The service's answer to the login came after the end, so nothing may be stored for the
        // next start.
        EXPECT_FALSE(h.storedSignIn().has_value());
    }
    {
        ControllerHarness h;
        h.storeSignIn(testing::sessionJson(QStringLiteral("A1"), QStringLiteral("R1")));
        h.service.server.holdAnswers();
        auto bootstrap = h.controller->bootstrap();
        ASSERT_TRUE(h.service.server.waitForRequests(1));  // the release manifest
        const auto notified = h.notifications.size();
        endController(h, GetParam());
        h.service.server.releaseAnswers();
        quorvane::testing::waitForTask(std::move(bootstrap));
        EXPECT_EQ(h.notifications.size(), notified);
    }
}

// Resolving is the exception among these operations: its caller waits for a node, so an ended
// controller has to answer with StateError, not return quietly. Even then nobody is notified.
TEST_P(SessionControllerLifetimeTest, EndingMidResolveFailsTheCaller) {
    ControllerHarness h;
    h.signIn();
    // Copied while the controller exists, since ending it can take the dashboard away.
    const NodeRecord node = h.controller->dashboard()->nodes.first();
    h.service.server.holdAnswers();
    auto resolve = h.controller->resolveConnectionNode(node, QStringLiteral("fp"), false);
    ASSERT_TRUE(waitUntil([&] { return !h.service.requestsTo("/nodes/assign").isEmpty(); }));
    const auto notified = h.notifications.size();
    endController(h, GetParam());
    h.service.server.releaseAnswers();
    EXPECT_THROW(quorvane::testing::waitForTask(std::move(resolve)), StateError);
    EXPECT_EQ(h.notifications.size(), notified);
}

TEST_P(SessionControllerLifetimeTest, TheFeedStopsWithTheController) {
    ControllerHarness h(std::chrono::milliseconds(10));
    h.signIn();
    ASSERT_TRUE(h.service.server.waitForOpenStreams(1));
    const auto notified = h.notifications.size();
    endController(h, GetParam());
    // The server itself has to see the connection closed; that the controller no longer reports a
    // subscription would not prove it.
    ASSERT_TRUE(h.service.server.waitForOpenStreams(0));
    h.service.server.pushToStreams(R"(data: {"announcements":[]})"
                                   "\n\n");
    // Counted after the end. The 60 ms pause that follows covers about six intervals of 10 ms,
    // enough for a surviving poll timer to show itself.
    const auto polls = h.service.requestsTo("/announcements").size();
    QTimer pause;
    pause.start(60);
    quorvane::testing::waitForTask(qCoro(pause).waitForTimeout());
    EXPECT_EQ(h.service.requestsTo("/announcements").size(), polls);
    EXPECT_EQ(h.notifications.size(), notified);
}

// Runs each test once per way of ending. The name function replaces GoogleTest's default index
// suffix, so a failure reads as Dispose or Destroy.
INSTANTIATE_TEST_SUITE_P(DisposeOrDestroy, SessionControllerLifetimeTest,
                         ::testing::Values(End::Dispose, End::Destroy), [](const auto& info) {
                             return info.param == End::Dispose ? "Dispose" : "Destroy";
                         });

}  // namespace
}  // namespace quorvane::core
