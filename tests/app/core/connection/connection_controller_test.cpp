/*
 * Runs a ConnectionController against scripted surroundings and checks what a page would see:
 * snapshot, error text, bridge summary, stored cache and number of notifications. A connect goes
 * from the scripted node resolver to the tunnel channel on the messenger, where a scripted host
 * answers if a test has started one; without it the simulated engine takes over, except in global
 * proxy mode. The fixture's messenger, store and resolver are shared by all steps of a test, so
 * replies and stored values must be in place before the step that reads them. Tests either run a
 * task to its end, or hold it at the resolver's gate or the host to look at a connect half way.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <optional>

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
using quorvane::testing::waitUntil;
using std::chrono::milliseconds;

// Preferences key of the controller's cache. Tests seed it before adoptUser() to play an earlier
// run, and writes() counts saves under this key alone.
const QString kKey = QStringLiteral("quorvane.connection-state");

// The node resolver the home shell would hand in, scripted: it records its calls, can be held
// at a gate, can fail, and with forceReassign hands out another node.
struct Resolver {
    // Keeps the id that was asked for, not the one handed out, so a test can tell that a retry
    // asks for "n1" again with the flag set instead of asking for "n1-reassigned".
    struct Call {
        QString nodeId;
        bool forceReassign;
    };
    // Filled before the gate is looked at, so a size of 1 means that a resolve has begun, not that
    // it has finished. Tests wait on this to know that a connect is held at the gate.
    std::vector<Call> calls;
    bool gateOpen = true;
    int completed = 0;
    // While set, each resolve that gets past the gate throws an ApiException with this text and
    // status 503.
    std::optional<QString> failure;

    // A coroutine keeps its by-value parameters in its own frame. Taking the state as a shared_ptr
    // therefore keeps it alive while a resolve is suspended, even when the controller and its
    // callback are destroyed meanwhile; a reference or a plain member function would not give
    // that.
    static QCoro::Task<NodeRecord> resolve(std::shared_ptr<Resolver> self, NodeRecord selected,
                                           bool forceReassign) {
        self->calls.push_back({selected.id, forceReassign});
        // Sleeping through co_await hands control back to the event loop, so the test can go on
        // and open the gate. A blocking wait here would stop the very thread that has to open it.
        while (!self->gateOpen) {
            co_await QCoro::sleepFor(milliseconds(1));
        }
        ++self->completed;
        if (self->failure) {
            throw ApiException(*self->failure, 503);
        }
        // Example: "n1" in "jp" becomes "n1-reassigned" in "jp" with forceReassign, and stays "n1"
        // without it.
        co_return forceReassign
            ? node(selected.id + QStringLiteral("-reassigned"), selected.regionCode)
            : node(selected.id, selected.regionCode);
    }
};

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() : store(std::make_shared<InMemoryPreferencesStore>()) {}
    // The controller goes first, while the counter its signal handler increments and the host it
    // talks to still exist. The host follows while the messenger it points to is alive.
    ~ControllerTest() override {
        controller.reset();
        host.reset();
    }

    // Gives an idle, ready host. No reply for "connect" is set here; a test that connects adds its
    // own. scriptSuccess() adds behind what is already queued, so a test that wants another status
    // has to assign the whole list through host->scripts, or the idle reply would still be served
    // first.
    void startHost() {
        host = std::make_unique<ScriptedTunnelHost>(&messenger);
        host->scriptSuccess("prepare", preparationReply(true));
        host->scriptSuccess("requestPermission", preparationReply(true));
        host->scriptSuccess("status", idleReply());
        host->scriptSuccess("disconnect", idleReply());
    }

    // With the default interval of one hour the poll does not fire within a test, so status
    // changes seen there come from explicit calls. Tests of the poll pass a few milliseconds
    // instead.
    void makeController(milliseconds pollInterval = std::chrono::hours(1),
                        SimulatedEngineDelays delays = {milliseconds(1), milliseconds(1)}) {
        // The callback owns a share of the resolver state and does not capture the fixture, so it
        // depends on nothing but that state however long the controller keeps it.
        auto script = resolver;
        controller = std::make_unique<ConnectionController>(
            [script](NodeRecord selected, ConnectionPreferences, bool forceReassign) {
                return Resolver::resolve(script, std::move(selected), forceReassign);
            },
            store, &messenger, ConnectionControllerTimings{pollInterval, delays});
        // Connected after construction, so the count starts with the first signal after the
        // constructor. Tests set it back to 0 to count from a later point.
        QObject::connect(controller.get(), &ConnectionController::changed,
                         [this] { ++notifications; });
    }

    // A signed-in user with two nodes, n1 selected.
    void signIn() {
        // Adoption is awaited before the nodes arrive, so that a stored selection is already in
        // place when syncNodes() decides whether to keep it. With nothing stored and no suggested
        // node, the first of the list, n1, gets selected.
        waitForTask(controller->adoptUser(QStringLiteral("u1")));
        controller->syncNodes({node(QStringLiteral("n1"), QStringLiteral("jp")),
                               node(QStringLiteral("n2"), QStringLiteral("us"))},
                              std::nullopt);
    }

    // Parses the store's current text on each call, which makes it fit for use inside waitUntil().
    // The result is empty as long as nothing has been written under the key, so callers test it
    // before they dereference it.
    std::optional<ConnectionStateCache> stored() const {
        if (!store->values.contains(kKey)) {
            return std::nullopt;
        }
        return ConnectionStateCache::fromJson(Json::parse(store->values.value(kKey).toStdString()));
    }

    int writes() const { return static_cast<int>(store->log.count("write " + kKey)); }

    // Declared ahead of the host and the controller because both are given its address; members
    // are destroyed in reverse order, so it outlives them.
    messenger::BinaryMessenger messenger;
    std::unique_ptr<ScriptedTunnelHost> host;
    std::shared_ptr<InMemoryPreferencesStore> store;
    std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
    std::unique_ptr<ConnectionController> controller;
    int notifications = 0;
};

// Before any status or preparation has been read, the summary says that the state is syncing and
// the label is "unknown". The plain "not connected" text is shown later, once the host's status is
// known. bootstrap() accounts for the single notification.
TEST_F(ControllerTest, StartsIdle) {
    makeController();
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_FALSE(controller->snapshot().message.has_value());
    EXPECT_EQ(controller->preferences(), ConnectionPreferences{});
    EXPECT_EQ(controller->bridgeSummary(), QStringLiteral("连接状态正在同步。"));
    EXPECT_EQ(controller->bridgeStageLabel(), QStringLiteral("未知"));
    EXPECT_EQ(controller->descriptor().name, QStringLiteral("Adaptive launch engine"));
    controller->bootstrap();
    EXPECT_EQ(notifications, 1);
}

TEST_F(ControllerTest, ConnectsThroughTheSimulatedEngineWithoutHost) {
    makeController();
    signIn();
    // signIn() leaves n1 selected, so the "n2" ids and the US region below prove that the connect
    // follows the user's choice and not the default.
    controller->selectNode(QStringLiteral("n2"));
    waitForTask(controller->connect());

    const auto& snapshot = controller->snapshot();
    EXPECT_EQ(snapshot.stage, ConnectionStage::connected);
    EXPECT_EQ(snapshot.protocol, TunnelProtocol::wireGuard);
    EXPECT_EQ(snapshot.sessionId, QStringLiteral("session-n2"));
    // Two parts: the prefix the adaptive engine puts before simulated results, then the simulated
    // engine's own sentence with the region code in upper case.
    EXPECT_EQ(snapshot.message, QStringLiteral("当前连接路径可用。已通过 US 地区连接。"));
    EXPECT_FALSE(controller->errorMessage().has_value());
    EXPECT_FALSE(controller->isBusy());
    // The fallback preparation, made ready by the connected status.
    ASSERT_TRUE(controller->nativePreparation().has_value());
    EXPECT_EQ(controller->nativePreparation()->platform, QStringLiteral("fallback"));
    EXPECT_TRUE(controller->nativePreparation()->ready);
    EXPECT_TRUE(controller->isMonitoring());
    ASSERT_EQ(controller->recentConnections().size(), 1);
    // One resolve without the flag: a first attempt that succeeds asks for no reassignment.
    EXPECT_EQ(resolver->calls.size(), 1u);
    EXPECT_FALSE(resolver->calls[0].forceReassign);
    // The save may land after connect() has finished, so the store is polled. Adoption has already
    // written a cache without connections, hence the check on the list's size and not merely on
    // the key.
    ASSERT_TRUE(waitUntil([&] { return stored() && stored()->recentConnections.size() == 1; }));
    EXPECT_EQ(stored()->ownerUserId, QStringLiteral("u1"));
    EXPECT_EQ(stored()->selectedNodeId, QStringLiteral("n2"));
}

// The missing selection is caught before the resolver is asked. The text reaches the error and the
// summary alike, with a single notification, and the busy flag is down again afterwards.
TEST_F(ControllerTest, ConnectWithoutSelectionAsksForARegion) {
    makeController();
    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    // Drops the notifications of adoptUser(), so the count below belongs to connect() alone.
    notifications = 0;
    waitForTask(controller->connect());
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("请先选择地区。"));
    EXPECT_EQ(controller->bridgeSummary(), QStringLiteral("请先选择地区。"));
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(resolver->calls.empty());
}

// A failed first attempt makes the controller resolve again with forceReassign and connect to
// whatever node comes back. The failure of the first attempt must leave no error text once the
// second one works.
TEST_F(ControllerTest, RetriesOnceOnAReassignedNode) {
    startHost();
    // The two connect replies are served in the order they were added: the error answers n1, the
    // success answers the reassigned node.
    host->script("connect", MethodResponse::error("PROXY_TEST_FAILED"));
    host->scriptSuccess("connect", connectedReply("n1-reassigned"));
    // Replaces the idle reply of startHost(). The status is read along with the connect, and an
    // idle answer would contradict the connected result.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();
    waitForTask(controller->connect());

    ASSERT_EQ(resolver->calls.size(), 2u);
    EXPECT_EQ(resolver->calls[0].nodeId, QStringLiteral("n1"));
    EXPECT_FALSE(resolver->calls[0].forceReassign);
    // The second request again names the selected node n1; the flag alone asks for a substitute.
    EXPECT_EQ(resolver->calls[1].nodeId, QStringLiteral("n1"));
    EXPECT_TRUE(resolver->calls[1].forceReassign);
    ASSERT_EQ(host->count("connect"), 2);
    std::vector<std::string> connectedIds;
    // The host records calls of several methods, so the connects are filtered out and their nodeId
    // arguments collected. This shows what was really sent to the host, where the resolver's
    // records show just what was asked for.
    for (const auto& call : host->calls) {
        if (call.method == "connect") {
            connectedIds.push_back(*call.arguments.map()->at(EncodableValue("nodeId")).string());
        }
    }
    EXPECT_EQ(connectedIds, (std::vector<std::string>{"n1", "n1-reassigned"}));
    EXPECT_FALSE(controller->errorMessage().has_value());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::connected);
    EXPECT_EQ(controller->snapshot().node->id, QStringLiteral("n1-reassigned"));
    // Merged with the host's status: its message, the session id it reports.
    EXPECT_EQ(controller->snapshot().message, QStringLiteral("Windows system proxy is active."));
    EXPECT_EQ(controller->bridgeStageLabel(), QStringLiteral("已连接"));
}

// A single scripted error serves both attempts, since the host repeats its last reply. After the
// second failure the snapshot goes back to disconnected without a message; the reason is found in
// errorMessage() and the summary.
TEST_F(ControllerTest, ASecondFailureIsFinal) {
    startHost();
    host->script("connect", MethodResponse::error("PROXY_TEST_FAILED", "Probe failed."));
    makeController();
    signIn();
    waitForTask(controller->connect());
    EXPECT_EQ(host->count("connect"), 2);
    EXPECT_EQ(resolver->calls.size(), 2u);
    // The fixed text for the code PROXY_TEST_FAILED is shown and the host's own "Probe failed." is
    // not. "Bad state: " is the prefix that comes with a StateError's what().
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Bad state: 代理节点连通性测试失败，请切换节点后重试。"));
    EXPECT_EQ(controller->bridgeSummary(), *controller->errorMessage());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_FALSE(controller->snapshot().message.has_value());
    EXPECT_FALSE(controller->isMonitoring());
    EXPECT_FALSE(controller->isBusy());
}

// The refusal counts as a failed attempt like any other, so the controller still retries once with
// a reassigned node. That makes two resolves, each followed by an immediate failure.
TEST_F(ControllerTest, GlobalModeWithoutHostNeverReachesTheSimulatedEngine) {
    // A simulated connect would take ten minutes.
    makeController(std::chrono::hours(1), {std::chrono::minutes(10), std::chrono::minutes(10)});
    signIn();
    controller->updateProxyMode(ProxyMode::global);
    waitForTask(controller->connect());
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("Bad state: 全局代理需要系统代理内核，当前客户端暂未接入。"));
    EXPECT_EQ(resolver->calls.size(), 2u);
}

// The text of an ApiException is shown as it stands, without the "Bad state: " prefix that engine
// failures carry.
TEST_F(ControllerTest, ResolverFailureShowsTheServiceMessage) {
    makeController();
    signIn();
    resolver->failure = QStringLiteral("节点分配失败。");
    waitForTask(controller->connect());
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("节点分配失败。"));
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
}

// Recent connections are kept newest first, at most five, and an entry without a connection time
// is dropped when a new one is added.
TEST_F(ControllerTest, RecentConnectionsKeepFiveWithConnectionTimes) {
    ConnectionStateCache cache;
    cache.ownerUserId = QStringLiteral("u1");
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        ConnectionSnapshot s;
        s.stage = ConnectionStage::connected;
        s.sessionId = QString::fromLatin1(id);
        // Wrapped in QByteArray to compare the characters; two bare const char pointers would be
        // compared by address. "b" becomes the one entry without a connection time.
        if (QByteArray(id) != "b") {
            s.connectedAt = DateTime::utc(2025, 1, 1);
        }
        cache.recentConnections.append(s);
    }
    store->values.insert(kKey, QString::fromStdString(cache.toJson().dump()));
    makeController();
    signIn();
    // Restoring filters nothing: "b" is still counted here and disappears with the next connect.
    ASSERT_EQ(controller->recentConnections().size(), 5);

    const auto sessions = [&] {
        QStringList out;
        for (const auto& s : controller->recentConnections()) {
            out << s.sessionId.value_or(QString());
        }
        return out;
    };
    waitForTask(controller->connect());
    // Adding session-n1 to a, b, c, d, e gives six. "b" goes for want of a time, which leaves
    // exactly five, so "e" survives this round.
    EXPECT_EQ(sessions(), (QStringList{"session-n1", "a", "c", "d", "e"}));
    controller->selectNode(QStringLiteral("n2"));
    waitForTask(controller->connect());
    // This time all entries have a time, so the limit decides: session-n2 enters at the front and
    // "e" falls off the end.
    EXPECT_EQ(sessions(), (QStringList{"session-n2", "session-n1", "a", "c", "d"}));
}

// toggle() connects from disconnected, disconnects from connected and does nothing while a connect
// is running. From a stage stuck at disconnecting it connects again, so the button cannot end up
// without effect.
TEST_F(ControllerTest, ToggleRespectsBusyAndRetriesAfterAFailedDisconnect) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();

    // Closing the gate keeps the first toggle inside its resolve, which leaves time to press a
    // second time while the controller is busy.
    resolver->gateOpen = false;
    auto connecting = quorvane::testing::startTask(controller->toggle());
    ASSERT_TRUE(waitUntil([&] { return resolver->calls.size() == 1; }));
    EXPECT_TRUE(controller->isBusy());
    waitForTask(controller->toggle());  // ignored while busy
    resolver->gateOpen = true;
    ASSERT_TRUE(waitUntil([&] { return connecting->done; }));
    // Still one resolve and one connect: the second press was dropped, not queued for later.
    EXPECT_EQ(resolver->calls.size(), 1u);
    EXPECT_EQ(host->count("connect"), 1);
    ASSERT_EQ(controller->snapshot().stage, ConnectionStage::connected);

    // A disconnect answered with a malformed reply leaves the stage at disconnecting.
    host->scripts["disconnect"] = {MethodResponse::success(map({{"stage", 3}}))};
    waitForTask(controller->toggle());
    EXPECT_EQ(host->count("disconnect"), 1);
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnecting);
    EXPECT_EQ(controller->snapshot().message, QStringLiteral("正在断开连接..."));
    EXPECT_TRUE(controller->errorMessage().has_value());
    EXPECT_FALSE(controller->isBusy());

    waitForTask(controller->toggle());
    // One more resolve and one more connect, and no second disconnect: the press was taken as a
    // connect.
    EXPECT_EQ(resolver->calls.size(), 2u);
    EXPECT_EQ(host->count("connect"), 2);
}

TEST_F(ControllerTest, DisconnectUsesTheHostAndStopsThePoll) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();
    waitForTask(controller->connect());
    ASSERT_TRUE(controller->isMonitoring());

    // The status has to turn idle together with the disconnect. The snapshot takes its message
    // from the host, and an active status would report the tunnel as still up.
    host->scripts["status"] = {MethodResponse::success(idleReply())};
    notifications = 0;
    waitForTask(controller->disconnect());
    // One disconnect gives exactly two notifications; a change in how often the controller signals
    // shows up here.
    EXPECT_EQ(notifications, 2);
    // The disconnect is the last call but one, so the controller makes one more call to the host
    // after it. Its argument names the connected node.
    EXPECT_EQ(host->calls[host->calls.size() - 2].arguments, map({{"nodeId", "n1"}}));
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_EQ(controller->snapshot().message, QStringLiteral("Native tunnel bridge is idle."));
    EXPECT_EQ(controller->bridgeSummary(), QStringLiteral("当前未连接。"));
    EXPECT_FALSE(controller->isMonitoring());
}

// Merging an idle status keeps the node id but clears the session id. A poll that has stopped, for
// a lost tunnel or for an unreadable reply, starts again when an explicit refresh finds the host
// active.
TEST_F(ControllerTest, PollMergesHostStateAndStopsAtTheFirstFailure) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController(milliseconds(5));
    signIn();
    waitForTask(controller->connect());
    ASSERT_TRUE(controller->isMonitoring());
    const int before = host->count("status");
    // Two further status calls are awaited, because a single one would not show that the poll
    // repeats.
    ASSERT_TRUE(waitUntil([&] { return host->count("status") >= before + 2; }));

    // The tunnel went down on the host: the poll carries that into the snapshot and stops.
    host->scripts["status"] = {MethodResponse::success(idleReply())};
    ASSERT_TRUE(waitUntil([&] { return !controller->isMonitoring(); }));
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_EQ(controller->snapshot().nodeId, QStringLiteral("n1"));
    EXPECT_FALSE(controller->snapshot().sessionId.has_value());
    EXPECT_EQ(controller->snapshot().message, QStringLiteral("Native tunnel bridge is idle."));

    // Up again; then a malformed status stops the poll without touching the error text.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    waitForTask(controller->refreshNativeStatus());
    EXPECT_TRUE(controller->isMonitoring());
    // A latency given as text cannot be decoded, so the status read throws inside the poll. Nobody
    // pressed anything, so the user gets no error text for it.
    host->scripts["status"] = {MethodResponse::success(map({{"latencyMs", "slow"}}))};
    ASSERT_TRUE(waitUntil([&] { return !controller->isMonitoring(); }));
    EXPECT_FALSE(controller->errorMessage().has_value());

    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    waitForTask(controller->refreshNativeStatus());
    EXPECT_TRUE(controller->isMonitoring());
}

// The controller asks for permission when the preparation calls for it. If that is still
// unanswered, the host's status decides: idle ends the connect with a hint to press again,
// connected lets it go on.
TEST_F(ControllerTest, PermissionFlow) {
    startHost();
    const auto needsPermission = map({{"ready", false},
                                      {"permissionRequired", true},
                                      {"platform", "windows"},
                                      {"message", "Grant access."}});
    // Both lists are replaced, so that neither the first preparation nor the answer to the request
    // reports the system as ready.
    host->scripts["prepare"] = {MethodResponse::success(needsPermission)};
    host->scripts["requestPermission"] = {MethodResponse::success(needsPermission)};
    makeController();
    signIn();

    // Still required after asking and the host is idle: no connect is attempted.
    waitForTask(controller->connect());
    EXPECT_EQ(controller->errorMessage(),
              QStringLiteral("请在系统弹窗中允许 VPN 权限后再次点击连接。"));
    EXPECT_EQ(host->count("connect"), 0);
    EXPECT_EQ(controller->bridgeStageLabel(), QStringLiteral("未连接"));

    // A connected host makes the preparation ready and takes over the status's message.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    host->scriptSuccess("connect", connectedReply());
    waitForTask(controller->connect());
    EXPECT_FALSE(controller->errorMessage().has_value());
    EXPECT_EQ(host->count("connect"), 1);
    ASSERT_TRUE(controller->nativePreparation().has_value());
    EXPECT_TRUE(controller->nativePreparation()->ready);
    EXPECT_FALSE(controller->nativePreparation()->permissionRequired);
    // The platform still comes from the preparation reply, while the message below is the one of
    // the status: the two are merged field by field.
    EXPECT_EQ(controller->nativePreparation()->platform, QStringLiteral("windows"));
    EXPECT_EQ(controller->nativePreparation()->message,
              QStringLiteral("Windows system proxy is active."));
}

// Known host texts are translated only when they match as a whole and in the same case. The last
// two cases show this: a longer text that begins like a known one, and a known one in lower case,
// both come through unchanged.
TEST_F(ControllerTest, BridgeSummaryTranslatesExactHostTexts) {
    startHost();
    makeController();
    struct Case {
        const char* host;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"Windows tunnel bridge is ready.", "Windows 连接桥接已准备好。"},
        {"Windows sing-box proxy core is ready.", "Windows 真实代理内核已准备好。"},
        {"Windows sing-box proxy core is missing.",
         "Windows 真实代理内核缺失，请重新安装最新版本。"},
        {"Windows native tunnel is unavailable.", "Windows 原生连接暂未接入。"},
        {"Native tunnel bridge is not wired yet on Windows.", "Windows 原生连接暂未接入。"},
        {"Windows sing-box proxy core is ready; TUN mode also requires administrator routing "
         "support.",
         "Windows sing-box proxy core is ready; TUN mode also requires administrator routing "
         "support."},
        {"windows tunnel bridge is ready.", "windows tunnel bridge is ready."},
    };
    for (const auto& c : cases) {
        // Names the host text in a failure message, since all cases run through the same
        // assertion.
        SCOPED_TRACE(c.host);
        host->scripts["prepare"] = {MethodResponse::success(
            map({{"ready", false}, {"platform", "windows"}, {"message", c.host}}))};
        waitForTask(controller->refreshNativePreparation());
        EXPECT_EQ(controller->bridgeSummary(), QString::fromUtf8(c.shown));
    }
    // No status has been read up to here, so the label falls back to the platform name of the
    // preparation.
    EXPECT_EQ(controller->bridgeStageLabel(), QStringLiteral("windows"));

    // With an empty message there is nothing to translate, and the summary is chosen from the
    // permission flag instead.
    host->scripts["prepare"] = {MethodResponse::success(
        map({{"ready", false}, {"permissionRequired", true}, {"message", ""}}))};
    waitForTask(controller->refreshNativePreparation());
    EXPECT_EQ(controller->bridgeSummary(), QStringLiteral("首次连接前需要完成系统授权。"));

    // Once the preparation is ready and a status has been read, the summary describes the
    // connection stage and no longer the preparation.
    host->scripts["prepare"] = {MethodResponse::success(preparationReply(true))};
    waitForTask(controller->refreshNativePreparation());
    waitForTask(controller->refreshNativeStatus());
    EXPECT_EQ(controller->bridgeSummary(), QStringLiteral("当前未连接。"));
}

// A list counts as changed when a compared field differs. The display name and the connection
// config are not among those fields, the latency is; an unchanged list causes neither a
// notification nor a save.
TEST_F(ControllerTest, SyncNodesAppliesOnlyChangedLists) {
    makeController();
    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    // Adopting a user on an empty store writes the first cache. The later counts of 2 and 3 build
    // on this one.
    ASSERT_EQ(writes(), 1);
    const QList<NodeRecord> nodes = {node(QStringLiteral("n1")), node(QStringLiteral("n2"))};
    notifications = 0;
    controller->syncNodes(nodes, node(QStringLiteral("n2")));
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n2"));
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(waitUntil([&] { return writes() == 2; }));

    // Differs from the list in use by the name of n1 and the missing config of n2, and by nothing
    // that is compared.
    auto renamed = nodes;
    renamed[0].name = QStringLiteral("Another name");
    renamed[1].connectionConfig.reset();
    controller->syncNodes(nodes, node(QStringLiteral("n2")));
    controller->syncNodes(renamed, node(QStringLiteral("n2")));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(writes(), 2);

    auto slower = nodes;
    // One changed latency is enough to notify and to save again, although the selection stays on
    // n2.
    slower[0].latencyMs = 300;
    controller->syncNodes(slower, node(QStringLiteral("n2")));
    EXPECT_EQ(notifications, 2);
    ASSERT_TRUE(waitUntil([&] { return writes() == 3; }));
}

// The selection is settled in a fixed order: the present choice if the list still holds it, then
// the suggested node if the list holds that, then the first node, and none for an empty list.
TEST_F(ControllerTest, SyncNodesKeepsOrRepairsTheSelection) {
    makeController();
    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    controller->syncNodes({node(QStringLiteral("n1")), node(QStringLiteral("n2"))}, std::nullopt);
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n1"));
    controller->selectNode(QStringLiteral("n2"));
    // n2 is still listed, so the suggestion n3 does not override the user's choice.
    controller->syncNodes({node(QStringLiteral("n2")), node(QStringLiteral("n3"))},
                          node(QStringLiteral("n3")));
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n2"));
    // n2 is gone, and the suggested n4 wins over n3, which stands first.
    controller->syncNodes({node(QStringLiteral("n3")), node(QStringLiteral("n4"))},
                          node(QStringLiteral("n4")));
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n4"));
    // The suggested n9 is not in the list either, so the first node, n5, is taken.
    controller->syncNodes({node(QStringLiteral("n5")), node(QStringLiteral("n6"))},
                          node(QStringLiteral("n9")));
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n5"));
    controller->syncNodes({}, std::nullopt);
    EXPECT_FALSE(controller->selectedNodeId().has_value());
    EXPECT_FALSE(controller->selectedNode().has_value());
}

TEST_F(ControllerTest, SyncNodesDropsASnapshotWhoseNodeIsGone) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();
    waitForTask(controller->connect());
    ASSERT_EQ(controller->snapshot().stage, ConnectionStage::connected);

    // The new list lacks n1, the node in use, so the snapshot is dropped and its message explains
    // why. The selection moves on to n2.
    controller->syncNodes({node(QStringLiteral("n2"))}, std::nullopt);
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_EQ(controller->snapshot().message, QStringLiteral("当前选择的地区暂时不可用。"));
    EXPECT_FALSE(controller->snapshot().node.has_value());
    // The host is not told, and a later status read does not bring the snapshot back.
    EXPECT_EQ(host->count("disconnect"), 0);
    // The host still answers that it is connected. Taking that in would show a connection on a
    // node the user can no longer see.
    waitForTask(controller->refreshNativeStatus());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
}

// The cache belongs to the user named in ownerUserId. The owner gets it back without a write,
// while another user starts from defaults that replace it under the same key, so the first user's
// state is not kept.
TEST_F(ControllerTest, AdoptUserRestoresOwnStateAndReplacesAnotherUsers) {
    ConnectionStateCache cache;
    cache.ownerUserId = QStringLiteral("u1");
    cache.selectedNodeId = QStringLiteral("n2");
    cache.preferences = ConnectionPreferences{TunnelProtocol::reality, false, ProxyMode::global};
    store->values.insert(kKey, QString::fromStdString(cache.toJson().dump()));
    makeController();

    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("n2"));
    EXPECT_EQ(controller->preferences(), cache.preferences);
    EXPECT_FALSE(controller->isRestoring());
    EXPECT_EQ(writes(), 0);

    // Adopting the user who is already active changes nothing and notifies nobody: the count stays
    // at 2.
    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    EXPECT_EQ(notifications, 2);

    waitForTask(controller->adoptUser(QStringLiteral("u2")));
    EXPECT_EQ(notifications, 4);
    EXPECT_FALSE(controller->selectedNodeId().has_value());
    EXPECT_EQ(controller->preferences(), ConnectionPreferences{});
    ASSERT_TRUE(waitUntil([&] { return writes() == 1; }));
    EXPECT_EQ(stored()->ownerUserId, QStringLiteral("u2"));
    EXPECT_EQ(stored()->preferences, ConnectionPreferences{});
}

// A failed read must still end the restoring state, or the page would wait forever. The exception
// reaches the caller, and the two notifications are as many as a successful restore gives.
TEST_F(ControllerTest, AdoptUserPassesStoreFailuresOn) {
    store->failReads = true;
    makeController();
    EXPECT_THROW(waitForTask(controller->adoptUser(QStringLiteral("u1"))),
                 platform::PreferencesError);
    EXPECT_FALSE(controller->isRestoring());
    EXPECT_EQ(notifications, 2);
}

TEST_F(ControllerTest, PreferenceChangesPersistAndSaveFailuresNotifyOnce) {
    makeController();
    controller->updateProtocol(TunnelProtocol::vlessWs);
    EXPECT_EQ(writes(), 0);  // no owner yet: nothing is stored
    waitForTask(controller->adoptUser(QStringLiteral("u1")));
    controller->updateProtocol(TunnelProtocol::reality);
    controller->setAutoFailover(false);
    controller->updateProxyMode(ProxyMode::global);
    EXPECT_EQ(controller->preferences(),
              (ConnectionPreferences{TunnelProtocol::reality, false, ProxyMode::global}));
    // Three changes in a row start saves that may finish later, so the wait is for the stored
    // preferences to equal the final ones, not for a certain number of writes.
    ASSERT_TRUE(
        waitUntil([&] { return stored() && stored()->preferences == controller->preferences(); }));

    store->failWrites = true;
    notifications = 0;
    controller->selectNode(QStringLiteral("n1"));
    controller->setAutoFailover(true);
    // The in-memory store fails at once, so the notice has been given by now.
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(controller->errorMessage(), QStringLiteral("本地连接偏好保存失败。"));
    EXPECT_EQ(controller->persistNotice(), QStringLiteral("本地连接偏好保存失败。"));
}

// A connect that resumes after its controller is gone has to finish quietly: the task ends,
// without an exception and without a further signal.
TEST_F(ControllerTest, DestroyedWhileConnectWaitsForTheResolver) {
    makeController();
    signIn();
    resolver->gateOpen = false;
    auto pending = quorvane::testing::startTask(controller->connect());
    ASSERT_TRUE(waitUntil([&] { return resolver->calls.size() == 1; }));
    controller.reset();
    const int notified = notifications;
    // The suspended resolve continues only now, with the controller already destroyed. It can do
    // so because it holds its own share of the resolver state.
    resolver->gateOpen = true;
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(notifications, notified);
    EXPECT_FALSE(pending->error);
}

// The same situation one step later: the resolve is done and the controller is destroyed while the
// host's answer is outstanding. The late reply must still let the task finish.
TEST_F(ControllerTest, DestroyedWhileTheHostHoldsTheConnect) {
    // A host that keeps the connect call unanswered until told.
    std::optional<messenger::BinaryReply> heldConnect;
    // Stands in for ScriptedTunnelHost, which answers each call, by taking the tunnel channel
    // directly. Everything but connect is answered at once, so the connect gets far enough to
    // reach the host.
    messenger.setMessageHandler(
        QStringLiteral("quorvane/tunnel"), [&](QByteArray message, messenger::BinaryReply reply) {
            const auto call =
                codec::StandardMethodCodec::decodeMethodCall(messenger::byteSpan(message));
            if (call.method == "connect") {
                // Keeps a copy of the reply callback, which the test calls after the controller
                // has been destroyed.
                heldConnect.emplace(reply);
                return;
            }
            const auto value =
                call.method == "status" ? activeStatusReply() : preparationReply(true);
            reply(messenger::toByteArray(codec::StandardMethodCodec::encodeSuccessEnvelope(value)));
        });
    makeController(milliseconds(1));
    signIn();
    auto pending = quorvane::testing::startTask(controller->connect());
    ASSERT_TRUE(waitUntil([&] { return heldConnect.has_value(); }));
    controller.reset();
    const int notified = notifications;
    (*heldConnect)(messenger::toByteArray(
        codec::StandardMethodCodec::encodeSuccessEnvelope(connectedReply())));
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(notifications, notified);
}

// Unlike the destruction tests, the controller object stays alive after dispose() and can still be
// questioned. The connect that resumes afterwards may neither signal nor start the poll, even
// though the host would report success.
TEST_F(ControllerTest, DisposeStopsThePollAndNotifications) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController(milliseconds(2));
    signIn();
    resolver->gateOpen = false;
    auto pending = quorvane::testing::startTask(controller->connect());
    ASSERT_TRUE(waitUntil([&] { return resolver->calls.size() == 1; }));
    controller->dispose();
    const int notified = notifications;
    resolver->gateOpen = true;
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(notifications, notified);
    EXPECT_FALSE(controller->isMonitoring());
}

}  // namespace
}  // namespace quorvane::core

namespace quorvane::core {
namespace {

using namespace quorvane::core::testing;
using quorvane::testing::waitForTask;
using quorvane::testing::waitUntil;

// A status read that lands between the failed first attempt and its retry finds the host idle:
// that is the connect at work, not a connection that was lost.
TEST_F(ControllerTest, AStatusReadBetweenTheAttemptsIsNoDrop) {
    // The idle status of startHost() is left in place on purpose of the check below: it is what
    // the read between the two attempts will find.
    startHost();
    host->script("connect", MethodResponse::error("PROXY_TEST_FAILED"));
    host->scriptSuccess("connect", connectedReply("n1-reassigned"));
    makeController();
    signIn();
    QList<ConnectionStage> stagesSeen;
    // A second listener beside the fixture's counter; it records the stage at each signal, so that
    // a brief wrong stage in between is caught too.
    QObject::connect(controller.get(), &ConnectionController::changed,
                     [&] { stagesSeen.append(controller->snapshot().stage); });

    resolver->gateOpen = true;
    // A QCoro task runs at once up to its first suspension, so the first resolve has passed the
    // open gate before connect() returns. Were the gate closed earlier, the first resolve would be
    // held and the wait for a second call would fail.
    auto connectTask = controller->connect();
    // Hold the second resolve: the first attempt has failed on the host by then.
    resolver->gateOpen = false;
    ASSERT_TRUE(waitUntil([&] { return resolver->calls.size() == 2; }));
    waitForTask(controller->refreshNativeStatus());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::connecting);
    EXPECT_FALSE(controller->errorMessage().has_value());

    // Switched before the gate opens, so that the status read after the successful retry agrees
    // with it.
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    resolver->gateOpen = true;
    waitForTask(std::move(connectTask));
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::connected);
    EXPECT_FALSE(controller->errorMessage().has_value());
    // The first attempt's failure is not counted, since the retry made up for it.
    EXPECT_EQ(controller->failureCount(), 0u);
    // Once it showed "connecting", the page never fell back to "disconnected" on the way.
    const auto connecting = stagesSeen.indexOf(ConnectionStage::connecting);
    // indexOf() gives -1 when the stage was never recorded, and mid() below needs a real position
    // to start from.
    ASSERT_GE(connecting, 0);
    EXPECT_FALSE(stagesSeen.mid(connecting).contains(ConnectionStage::disconnected));
}

// The host carries a connection the new controller knows nothing of (it outlived a sign-out):
// the first status read shows it, so that no press starts a second one over it.
TEST_F(ControllerTest, TheFirstStatusReadTakesInALiveHostConnection) {
    startHost();
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();
    waitForTask(controller->refreshNativeStatus());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::connected);
    // The controller has started no connect of its own, so the live connection is attached to the
    // selected node, n1.
    EXPECT_EQ(controller->snapshot().node->id, QStringLiteral("n1"));
    EXPECT_TRUE(controller->isMonitoring());
    EXPECT_FALSE(controller->errorMessage().has_value());
    // The round button would now disconnect.
    host->scripts["status"] = {MethodResponse::success(idleReply())};
    waitForTask(controller->toggle());
    EXPECT_EQ(host->count("disconnect"), 1);
    EXPECT_EQ(host->count("connect"), 0);
}

// The host's news that the core died is read at once, without waiting for the poll.
TEST_F(ControllerTest, TheHostsNewsOfALostConnectionIsShownAtOnce) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scripts["status"] = {MethodResponse::success(activeStatusReply())};
    makeController();
    signIn();
    waitForTask(controller->connect());
    ASSERT_EQ(controller->snapshot().stage, ConnectionStage::connected);

    host->scripts["status"] = {MethodResponse::success(idleReply())};
    // The poll interval is one hour here, so the change below comes from this call and not from a
    // poll.
    waitForTask(controller->hostReportedConnectionLost());
    EXPECT_EQ(controller->snapshot().stage, ConnectionStage::disconnected);
    EXPECT_EQ(controller->errorMessage(), ConnectionController::connectionLostText());
    // A connection lost without the user's doing counts as a failure and sets an error text,
    // unlike a disconnect the user asked for.
    EXPECT_EQ(controller->failureCount(), 1u);
    EXPECT_FALSE(controller->isMonitoring());
}

}  // namespace
}  // namespace quorvane::core
