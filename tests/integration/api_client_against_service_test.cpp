// Every operation of the client against the real reference service in its own process, over
// HTTPS: what the client sends is what the service accepts, and every answer decodes.

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "account_service_process.h"
#include "core/api_client.h"
#include "core/errors.h"
#include "support/qt/scripted_http_server.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using testing::AccountServiceProcess;
using testing::ScriptedHttpServer;
using testing::waitForTask;
using testing::waitUntil;
using namespace std::chrono_literals;

// Runs the client's calls against one service process that is started before the first test and
// stopped after the last. Every test gets a new fixture with its own client. Tests that need a
// session sign up an account under their own tag and pass the returned session to the later calls.
// Calls are awaited in place through waitForTask, and most refusals are caught by failure(), which
// hands back the exception for its status and message to be checked. Changes made through the
// admin command line or by registering devices stay in the shared service, so a new test must not
// count on an untouched database.
const QString kFingerprint = QStringLiteral("quorvane-00c0ffee11223344556677889900aabb");

// GoogleTest builds a new fixture object for each test, so the service, the trust handle and the
// start error are static to outlast a single test.
class ApiClientAgainstService : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built. The test authority is trusted before any HTTPS
    // connection is made. A failed start is only recorded here, and SetUp turns it into a failure
    // with the reason.
    static void SetUpTestSuite() {
        _trust = ScriptedHttpServer::trustTestCertificateAuthority();
        // The pointer is set even when start() fails, because the fixture's _client reads
        // _service->baseUrl() before SetUp can report the error.
        _service = new AccountServiceProcess();
        if (!_service->start()) {
            _startError = _service->error();
        }
    }

    static void TearDownTestSuite() {
        // Deleting the object stops the process. The trust handle is released only after that, so
        // it covers the service's whole lifetime.
        delete _service;
        _service = nullptr;
        _trust.reset();
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test calls a service that
    // did not start.
    void SetUp() override { ASSERT_TRUE(_startError.isEmpty()) << _startError.toStdString(); }

    // Every test signs up its own account, so tests never see each other's state.
    AuthSession freshAccount(const char* tag) {
        const QString email = QStringLiteral("%1@example.com").arg(QLatin1String(tag));
        return waitForTask(_client.signup(QStringLiteral("测试用户"), email,
                                          QStringLiteral("correct horse battery")));
    }

    // The ApiException a task fails with.
    template <typename T>
    ApiException failure(QCoro::Task<T> task) {
        // Only ApiException is caught. Another exception type leaves this helper and is reported
        // by GoogleTest as a failure of the test.
        try {
            waitForTask(std::move(task));
        } catch (const ApiException& error) {
            return error;
        }
        // ADD_FAILURE does not end the test, and the helper has to return something, so the caller
        // goes on with an empty exception after the failure is recorded.
        ADD_FAILURE() << "the call did not fail with an ApiException";
        return ApiException(QString());
    }

    static std::shared_ptr<void> _trust;
    static AccountServiceProcess* _service;
    static QString _startError;
    // Initialized while the fixture is constructed, which is after SetUpTestSuite and before
    // SetUp. It therefore needs _service to be non-null by then.
    ApiClient _client{_service->baseUrl(), 5s, 5s, 5s};
};

std::shared_ptr<void> ApiClientAgainstService::_trust;
AccountServiceProcess* ApiClientAgainstService::_service = nullptr;
QString ApiClientAgainstService::_startError;

TEST_F(ApiClientAgainstService, SignsUpLogsInRefreshesAndReadsTheProfile) {
    const AuthSession created = freshAccount("flow");
    EXPECT_FALSE(created.accessToken.isEmpty());
    EXPECT_EQ(created.user.email, QStringLiteral("flow@example.com"));
    EXPECT_EQ(created.user.name, QStringLiteral("测试用户"));
    // The refusals test relies on this same limit when it fills three seats and expects the fourth
    // to be refused.
    EXPECT_EQ(created.user.deviceLimit, 3);

    // The account was created with a lower-case address. Logging in with FLOW and getting the same
    // user id shows that letter case in the address does not matter.
    const AuthSession session = waitForTask(
        _client.login(QStringLiteral("FLOW@example.com"), QStringLiteral("correct horse battery")));
    EXPECT_EQ(session.user.id, created.user.id);

    // Refreshing replaces both tokens, so a caller has to store the whole returned session and not
    // just the access token. The profile is then read with the renewed session.
    const AuthSession renewed = waitForTask(_client.refreshSession(session));
    EXPECT_NE(renewed.accessToken, session.accessToken);
    EXPECT_NE(renewed.refreshToken, session.refreshToken);

    const UserProfile me = waitForTask(_client.me(renewed));
    EXPECT_EQ(me.id, created.user.id);
    EXPECT_EQ(me.status, QStringLiteral("active"));
    // A new account already carries a subscription record with the status "inactive", so having a
    // subscription does not by itself mean having access.
    ASSERT_TRUE(me.subscription.has_value());
    EXPECT_EQ(me.subscription->status, QStringLiteral("inactive"));
    EXPECT_FALSE(me.trialActive());
}

TEST_F(ApiClientAgainstService, StartsTheTrialOnce) {
    const AuthSession session = freshAccount("trial");
    EXPECT_EQ(waitForTask(_client.subscription(session)).status, QStringLiteral("inactive"));

    const SubscriptionSummary trial = waitForTask(_client.activateTrial(session));
    EXPECT_EQ(trial.status, QStringLiteral("trial"));
    // A trial belongs to no plan, unlike the demo account's subscription, which names one.
    EXPECT_FALSE(trial.planCode.has_value());
    ASSERT_TRUE(trial.startsAt && trial.endsAt);
    // The trial lasts exactly three days: 3 * 24 * 3600 * 1000 = 259,200,000 ms between start and
    // end.
    EXPECT_EQ(trial.endsAt->millisecondsSinceEpoch() - trial.startsAt->millisecondsSinceEpoch(),
              3LL * 24 * 3600 * 1000);
    EXPECT_TRUE(waitForTask(_client.me(session)).trialActive());

    // The second activation is a conflict, not a silent success or an extension of the first
    // trial.
    const ApiException again = failure(_client.activateTrial(session));
    EXPECT_EQ(again.statusCode(), 409);
    EXPECT_EQ(again.message(), QStringLiteral("每个账号只能开启一次免费试用。"));
}

TEST_F(ApiClientAgainstService, RegistersListsAndRevokesDevices) {
    const AuthSession session = freshAccount("devices");
    const DeviceRecord registered = waitForTask(_client.registerDevice(
        session, kFingerprint, QStringLiteral("办公室电脑"), QStringLiteral("windows")));
    EXPECT_EQ(registered.deviceName, QStringLiteral("办公室电脑"));
    EXPECT_EQ(registered.devicePlatform, QStringLiteral("windows"));
    // The fingerprint comes back masked: its first six characters, "quorva", are followed by
    // asterisks, and its last six, "00aabb", stay readable. A returned record can therefore not be
    // compared with the full local fingerprint.
    EXPECT_TRUE(registered.deviceFingerprint.startsWith(QStringLiteral("quorva*")));
    EXPECT_TRUE(registered.deviceFingerprint.endsWith(kFingerprint.right(6)));
    const DeviceRecord second = waitForTask(
        _client.registerDevice(session, QStringLiteral("quorvane-second-installation-0001"),
                               QStringLiteral("Laptop"), QStringLiteral("windows")));

    // The padding around the fingerprint must not matter: the first device is still recognized as
    // the current one.
    QList<DeviceRecord> listed = waitForTask(
        _client.devices(session, QStringLiteral("  ") + kFingerprint + QStringLiteral(" ")));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_TRUE(listed[0].isCurrentDevice);
    EXPECT_FALSE(listed[1].isCurrentDevice);
    EXPECT_TRUE(listed[0].lastSeenAt.has_value());

    waitForTask(_client.revokeDevice(session, second.id));
    // Without a fingerprint no entry is marked as current. The revoked device stays in the list as
    // inactive, so the size is still 2 and callers have to check isActive().
    listed = waitForTask(_client.devices(session));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_FALSE(listed[0].isCurrentDevice);
    EXPECT_TRUE(listed[0].isActive());
    EXPECT_FALSE(listed[1].isActive());
}

TEST_F(ApiClientAgainstService, ListsMeasuresRecommendsAssignsAndHandsOutAProfile) {
    const AuthSession session = freshAccount("nodes");
    waitForTask(_client.activateTrial(session));
    waitForTask(_client.registerDevice(session, kFingerprint, QStringLiteral("Desk"),
                                       QStringLiteral("windows")));

    const QList<NodeRecord> nodes = waitForTask(_client.nodes(session));
    EXPECT_EQ(nodes.size(), 7);
    // The extra argument asks for measured latencies. One node with a value is enough here, as
    // latencyMs is optional per node.
    const QList<NodeRecord> measured = waitForTask(_client.nodes(session, true));
    EXPECT_EQ(measured.size(), 7);
    EXPECT_TRUE(std::any_of(measured.begin(), measured.end(),
                            [](const NodeRecord& n) { return n.latencyMs.has_value(); }));

    const auto recommended = waitForTask(_client.recommendedNode(session));
    ASSERT_TRUE(recommended.has_value());
    EXPECT_EQ(recommended->node.status, QStringLiteral("active"));

    // The trial and the registered device above are preconditions: an account with neither is
    // refused with 403 in the refusals test.
    const AssignedNodeRecord assigned = waitForTask(_client.assignNode(
        session, kFingerprint, false, QStringLiteral("jp-01"), QStringLiteral("JP")));
    EXPECT_EQ(assigned.node.id, QStringLiteral("jp-01"));
    EXPECT_FALSE(assigned.assignmentToken.isEmpty());
    EXPECT_TRUE(assigned.assignmentTokenExpiresAt.has_value());

    // The token from the assignment is what buys the connection profile, presented with the same
    // fingerprint the assignment was made for.
    const NodeConnectionProfile profile =
        waitForTask(_client.connectProfile(session, assigned.assignmentToken, kFingerprint));
    EXPECT_EQ(profile.node.id, QStringLiteral("jp-01"));
    EXPECT_EQ(profile.connectionConfig.host, QStringLiteral("jp-01.edge.quorvane.example"));
    EXPECT_EQ(profile.connectionConfig.port, 443);
    EXPECT_EQ(profile.connectionConfig.security, QStringLiteral("tls"));
    EXPECT_EQ(profile.connectionConfig.type, QStringLiteral("ws"));
    EXPECT_EQ(profile.connectionConfig.path, QStringLiteral("/ws"));
    // The text form of a UUID has 36 characters: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(profile.connectionConfig.uuid.size(), 36);

    // With the flag set to true the service has to pick another node, even though jp-01 is still
    // named as the wanted one.
    const AssignedNodeRecord moved = waitForTask(_client.assignNode(
        session, kFingerprint, true, QStringLiteral("jp-01"), QStringLiteral("JP")));
    EXPECT_NE(moved.node.id, QStringLiteral("jp-01"));
    // Traffic is granted to a registered device only: without a fingerprint nothing is assigned,
    // and the client shows the service's reason.
    try {
        waitForTask(_client.assignNode(session, std::nullopt, false, QStringLiteral("sg-01"),
                                       QStringLiteral("SG")));
        ADD_FAILURE() << "an assignment without a device was granted";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.statusCode(), 403);
        EXPECT_EQ(error.message(),
                  QStringLiteral("当前设备尚未登记或已被移除，请先在设备页登记本机。"));
    }
    // The recommendation follows the node the account was moved to, and the refused request for
    // sg-01 has not changed that.
    EXPECT_EQ(waitForTask(_client.recommendedNode(session))->node.id, moved.node.id);
}

TEST_F(ApiClientAgainstService, ReadsPlansAnnouncementsAndTheReleaseManifest) {
    const AuthSession session = freshAccount("content");
    // Plans are read without a session, whereas announcements need one.
    const QList<PlanRecord> plans = waitForTask(_client.plans());
    ASSERT_EQ(plans.size(), 3);
    EXPECT_EQ(plans[0].formattedPrice(), QStringLiteral("CNY 28.00"));
    EXPECT_TRUE(plans[0].trialEnabled);

    const QList<AnnouncementRecord> announcements = waitForTask(_client.announcements(session));
    ASSERT_FALSE(announcements.isEmpty());
    EXPECT_TRUE(announcements.last().publishedAt.has_value());

    // toHex() gives lower-case digits, and the comparison below is case-sensitive, so the manifest
    // has to use lower case too.
    const QByteArray digest =
        QCryptographicHash::hash(_service->artifactBytes(), QCryptographicHash::Sha256).toHex();
    // The manifest is readable both signed out and signed in. The artifact's details are the same,
    // but a rollout bucket is present only when a session is sent.
    for (const auto& who : {std::optional<AuthSession>(), std::optional<AuthSession>(session)}) {
        const ReleaseManifest manifest = waitForTask(_client.releases(who));
        const auto windows = manifest.channelFor(QStringLiteral("windows"));
        ASSERT_TRUE(windows.has_value());
        EXPECT_EQ(windows->artifactName, QStringLiteral("quorvane-setup-1.0.23.exe"));
        EXPECT_EQ(windows->sizeBytes, _service->artifactBytes().size());
        EXPECT_EQ(windows->sha256, QString::fromLatin1(digest));
        EXPECT_EQ(windows->latestVersion, QStringLiteral("1.0.23"));
        EXPECT_EQ(windows->rolloutBucket.has_value(), who.has_value());
        ASSERT_TRUE(windows->downloadPath.has_value());
    }
}

TEST_F(ApiClientAgainstService, TheInstallerResumesFromTheManifestsAddress) {
    const ReleaseManifest manifest = waitForTask(_client.releases());
    const auto windows = manifest.channelFor(QStringLiteral("windows"));
    ASSERT_TRUE(windows && windows->downloadPath);
    // The address is resolved against the service's origin, as the update screen does.
    const QUrl origin = QUrl(_service->baseUrl()).resolved(QUrl(QStringLiteral("/")));
    // Resolving "/" against the base URL drops its /api path, so the manifest's download path is
    // not appended to the API prefix.
    const QUrl address = origin.resolved(QUrl(*windows->downloadPath));

    // Declared before the reply so that the reply is destroyed first. The manager is the reply's
    // parent and would otherwise delete it before the unique_ptr does.
    QNetworkAccessManager network;
    QNetworkRequest request(address);
    // Asks for everything from offset 1000, skipping the first 1000 bytes. Status 206 shows the
    // range was honoured, as a plain 200 would carry the whole file, and the body must equal
    // mid(1000).
    request.setRawHeader("range", "bytes=1000-");
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10s));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    EXPECT_EQ(reply->readAll(), _service->artifactBytes().mid(1000));
}

TEST_F(ApiClientAgainstService, TheStreamDeliversAnAnnouncementPostedFromTheAdminCommandLine) {
    const AuthSession session = freshAccount("stream");
    std::unique_ptr<AnnouncementStream> stream = _client.announcementStream(session);
    QList<QList<AnnouncementRecord>> events;
    bool failed = false;
    stream->listen([&](const QList<AnnouncementRecord>& list) { events.append(list); },
                   [&](std::exception_ptr) { failed = true; });
    // Waiting for either outcome lets a broken stream end the wait at once instead of using up the
    // ten seconds.
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty() || failed; }, 10s));
    ASSERT_FALSE(failed);
    // The first event brings the current list. Its size is taken as the baseline instead of a
    // fixed number, so the test does not depend on how many announcements the demo data holds.
    const qsizetype before = events.first().size();

    QString output;
    // The command runs beside the service and works on the same database file, so the running
    // service has to notice a change it did not make itself.
    ASSERT_EQ(_service->admin({QStringLiteral("post-announcement"), QStringLiteral("--title"),
                               QStringLiteral("节点维护"), QStringLiteral("--body"),
                               QStringLiteral("东京 01 今晚维护。"), QStringLiteral("--popup")},
                              &output),
              0)
        << output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return events.size() >= 2 || failed; }, 10s));
    ASSERT_FALSE(failed);
    const QList<AnnouncementRecord>& latest = events.last();
    // An event carries the full list, not just what is new, with the latest announcement first.
    ASSERT_EQ(latest.size(), before + 1);
    EXPECT_EQ(latest.first().title, QStringLiteral("节点维护"));
    EXPECT_EQ(latest.first().popup, std::optional<bool>(true));
    stream->cancel();
    EXPECT_TRUE(stream->isClosed());
}

TEST_F(ApiClientAgainstService, RefusalsArriveAsApiExceptionsWithTheServicesMessages) {
    const AuthSession session = freshAccount("refusals");

    const ApiException wrongPassword =
        failure(_client.login(QStringLiteral("refusals@example.com"), QStringLiteral("nope nope")));
    EXPECT_EQ(wrongPassword.statusCode(), 401);
    EXPECT_EQ(wrongPassword.message(), QStringLiteral("邮箱或密码错误。"));

    // Only the access token of the copy is replaced, and the real session stays usable for the
    // calls below.
    AuthSession forged = session;
    forged.accessToken = QStringLiteral("forged");
    const ApiException badToken = failure(_client.me(forged));
    EXPECT_EQ(badToken.statusCode(), 401);
    EXPECT_EQ(badToken.message(), QStringLiteral("登录凭证无效，请重新登录。"));

    // This account has neither a trial nor a device yet, so the check has to come before the seats
    // are registered.
    const ApiException noAccess = failure(_client.assignNode(session));
    EXPECT_EQ(noAccess.statusCode(), 403);

    const ApiException emptyToken =
        failure(_client.connectProfile(session, QString(), std::nullopt));
    EXPECT_EQ(emptyToken.statusCode(), 400);
    EXPECT_EQ(emptyToken.message(), QStringLiteral("缺少节点分配凭证，请重新选择节点。"));

    // Takes the seats 0, 1 and 2, which uses up the limit of three. The fourth fingerprint is new
    // as well, so it needs a seat of its own and gets a 409.
    for (int i = 0; i < 3; ++i) {
        waitForTask(_client.registerDevice(session, QStringLiteral("quorvane-seat-%1-0000").arg(i),
                                           QStringLiteral("Seat"), QStringLiteral("windows")));
    }
    const ApiException full =
        failure(_client.registerDevice(session, QStringLiteral("quorvane-seat-9-0000"),
                                       QStringLiteral("Seat"), QStringLiteral("windows")));
    EXPECT_EQ(full.statusCode(), 409);

    QString output;
    // Has to stay the last step, since it removes the account that the session belongs to.
    ASSERT_EQ(_service->admin({QStringLiteral("delete-user"), QStringLiteral("--email"),
                               QStringLiteral("refusals@example.com")},
                              &output),
              0)
        << output.toStdString();
    // The session was valid until the deletion, and the answer is 404, not the 401 that the forged
    // token got. Callers can tell a missing account from a bad token.
    const ApiException gone = failure(_client.me(session));
    EXPECT_EQ(gone.statusCode(), 404);
    EXPECT_EQ(gone.message(), QStringLiteral("User not found"));
}

TEST_F(ApiClientAgainstService, TheDemoAccountSignsInWithThePrintedPassword) {
    const AuthSession demo =
        waitForTask(_client.login(QStringLiteral("demo@quorvane.local"), _service->demoPassword()));
    EXPECT_TRUE(demo.user.trialActive());  // a running subscription counts as access
    EXPECT_EQ(demo.user.subscription->planCode,
              std::optional<QString>(QStringLiteral("starter-monthly")));
}

}  // namespace
}  // namespace quorvane::core
