/*
 * Checks AdaptiveConnectionEngine over the real method channel adapter: what it sends to the host,
 * how it reads replies, and when it turns to the simulated engine instead. A call goes through the
 * adapter to the channel; with no listener, or with an empty or null answer, the simulated engine
 * replies and its text gets a prefix. Malformed replies throw, and so do the host errors of a
 * connect, as texts meant for the user. A host is present only where a test calls startHost(), and
 * the clock is fixed for each test so that default times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <memory>

#include "connection_test_support.h"
#include "core/connection_engine.h"
#include "core/connection_engine/tunnel_adapter.h"
#include "scripted_tunnel_host.h"
#include "support/qt/task_waiter.h"

namespace quorvane::core {
namespace {

using namespace quorvane::core::testing;
using quorvane::testing::waitForTask;

// Marks a connect or status result of the simulated engine. Tests look for it to tell which side
// has answered.
const QString kFallbackPrefix = QStringLiteral("当前连接路径可用。");

// An adaptive engine over the real tunnel channel, with a scripted host that is only listening
// when a test asks for it.
class EngineTest : public ::testing::Test {
protected:
    // now() gives the same noon on each call, so a time filled in by the engine can be compared
    // for equality.
    void SetUp() override {
        DateTime::setClock([] { return DateTime::local(2025, 6, 1, 12); });
    }
    // The clock is set through a static function and shared by the whole process, so it has to be
    // put back for the tests that follow.
    void TearDown() override { DateTime::resetClock(); }

    void startHost() { host = std::make_unique<ScriptedTunnelHost>(&messenger); }

    // Keeps the simulated engine in the fixture as well as in the adaptive one, so a test can look
    // at its last snapshot and see whether it was used. The short delays can be replaced by very
    // long ones to show that it was not.
    std::shared_ptr<AdaptiveConnectionEngine> makeEngine(MockConnectionEngine::Delays delays = {
                                                             std::chrono::milliseconds(5),
                                                             std::chrono::milliseconds(5)}) {
        simulated = std::make_shared<MockConnectionEngine>(delays);
        return std::make_shared<AdaptiveConnectionEngine>(
            std::make_shared<MethodChannelTunnelAdapter>(&messenger), simulated);
    }

    // The node id follows from the region: "us" gives node "n-us", from which the simulated engine
    // makes "session-n-us".
    static ConnectionRequest request(const QString& region, TunnelProtocol protocol,
                                     bool failover = true, ProxyMode mode = ProxyMode::smart) {
        return {node(QStringLiteral("n-") + region, region),
                ConnectionPreferences{protocol, failover, mode}};
    }

    // Gives the text of the expected StateError, or a marker that matches no expected text when
    // the task succeeds. Exceptions of another type pass through and fail the test.
    static QString stateErrorOf(QCoro::Task<ConnectionSnapshot> task) {
        try {
            waitForTask(std::move(task));
        } catch (const StateError& error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<no StateError>");
    }

    messenger::BinaryMessenger messenger;
    std::unique_ptr<ScriptedTunnelHost> host;
    std::shared_ptr<MockConnectionEngine> simulated;
};

// The simulated engine picks the protocol by region: WireGuard for us, VLESS for jp, Reality for
// de. A preference that does not fit the region is replaced when failover is allowed and refused
// when it is not.
TEST_F(EngineTest, WithoutHostTheSimulatedEngineConnectsByRegion) {
    auto engine = makeEngine();
    const auto us =
        waitForTask(engine->connect(request(QStringLiteral("us"), TunnelProtocol::auto_)));
    EXPECT_EQ(us.stage, ConnectionStage::connected);
    EXPECT_EQ(us.protocol, TunnelProtocol::wireGuard);
    EXPECT_EQ(us.sessionId, QStringLiteral("session-n-us"));
    EXPECT_EQ(us.nodeId, QStringLiteral("n-us"));
    EXPECT_EQ(us.latencyMs, 42);
    EXPECT_EQ(us.connectedAt, DateTime::now());
    EXPECT_EQ(us.message, kFallbackPrefix + QStringLiteral("已通过 US 地区连接。"));

    // VLESS does not fit us, but failover is on by default in request(), so the connect succeeds
    // with WireGuard and the message mentions the switch.
    const auto switched =
        waitForTask(engine->connect(request(QStringLiteral("us"), TunnelProtocol::vlessWs)));
    EXPECT_EQ(switched.protocol, TunnelProtocol::wireGuard);
    EXPECT_EQ(switched.message,
              kFallbackPrefix + QStringLiteral("首选协议暂不可用，已自动切换为 WireGuard。"));

    // The same request with failover off fails and names the protocol and the region.
    EXPECT_EQ(stateErrorOf(
                  engine->connect(request(QStringLiteral("us"), TunnelProtocol::vlessWs, false))),
              QStringLiteral("Bad state: VLESS 当前不适用于 US 地区。"));

    // Mixed case: matched in lower case, shown in upper case, kept as given.
    const auto mixed =
        waitForTask(engine->connect(request(QStringLiteral("Jp"), TunnelProtocol::auto_)));
    EXPECT_EQ(mixed.protocol, TunnelProtocol::vlessWs);
    EXPECT_EQ(mixed.regionCode, QStringLiteral("Jp"));
    EXPECT_EQ(mixed.message, kFallbackPrefix + QStringLiteral("已通过 JP 地区连接。"));
    const auto other =
        waitForTask(engine->connect(request(QStringLiteral("de"), TunnelProtocol::wireGuard)));
    // WireGuard was asked for, but de runs on Reality; failover makes the switch without an error.
    EXPECT_EQ(other.protocol, TunnelProtocol::reality);
}

TEST_F(EngineTest, GlobalModeWithoutHostFailsAtOnce) {
    // A simulated connect would take ten minutes; the call must not reach it.
    auto engine = makeEngine({std::chrono::minutes(10), std::chrono::minutes(10)});
    EXPECT_EQ(stateErrorOf(engine->connect(
                  request(QStringLiteral("us"), TunnelProtocol::auto_, true, ProxyMode::global))),
              QStringLiteral("Bad state: 全局代理需要系统代理内核，当前客户端暂未接入。"));
    // Still the text from before any connect, so the simulated engine was not even started.
    EXPECT_EQ(simulated->lastSnapshot().message, QStringLiteral("当前未连接。"));
}

// Status texts of the simulated engine get the prefix, while the result of a disconnect comes back
// without it. A later status repeats the last simulated snapshot, now with the prefix.
TEST_F(EngineTest, WithoutHostStatusAndDisconnectComeFromTheSimulatedEngine) {
    auto engine = makeEngine();
    const auto status = waitForTask(engine->status());
    EXPECT_EQ(status.stage, ConnectionStage::disconnected);
    EXPECT_EQ(status.message, kFallbackPrefix + QStringLiteral("当前未连接。"));

    const auto down = waitForTask(engine->disconnect(std::nullopt));
    EXPECT_EQ(down.stage, ConnectionStage::disconnected);
    EXPECT_FALSE(down.sessionId.has_value());
    EXPECT_EQ(down.message, QStringLiteral("连接已断开。"));

    const auto downNode = waitForTask(engine->disconnect(node(QStringLiteral("n2"))));
    // The session id is built from the node passed in; the disconnect without a node above
    // therefore has none.
    EXPECT_EQ(downNode.sessionId, QStringLiteral("session-n2"));
    EXPECT_EQ(waitForTask(engine->status()).message,
              kFallbackPrefix + QStringLiteral("连接已断开。"));

    EXPECT_EQ(waitForTask(engine->prepare()), AdaptiveConnectionEngine::fallbackPreparation());
    EXPECT_EQ(waitForTask(engine->requestPermission()),
              AdaptiveConnectionEngine::fallbackPreparation());
    const auto fallback = AdaptiveConnectionEngine::fallbackPreparation();
    EXPECT_EQ(fallback.platform, QStringLiteral("fallback"));
    EXPECT_EQ(fallback.message, QStringLiteral("当前连接路径无需额外系统准备。"));
    // The fallback preparation does not claim to be ready. Code that needs it ready has to set
    // that itself.
    EXPECT_FALSE(fallback.ready);
}

// Pins down the channel's contract: method names, keys and value types. A renamed key would not
// fail in the engine but on the host's side, so the maps are compared as a whole.
TEST_F(EngineTest, SendsTheExactArgumentMaps) {
    startHost();
    host->scriptSuccess("connect", connectedReply());
    host->scriptSuccess("disconnect", idleReply());
    host->scriptSuccess("status", idleReply());
    host->scriptSuccess("prepare", preparationReply(true));
    host->scriptSuccess("requestPermission", preparationReply(true));
    auto engine = makeEngine();
    auto req = request(QStringLiteral("jp"), TunnelProtocol::reality, false, ProxyMode::global);
    waitForTask(engine->connect(req));
    // A node without a config still sends the connectionConfig key, with null as its value, as the
    // check on the second call shows.
    req.node.connectionConfig.reset();
    waitForTask(engine->connect(req));
    waitForTask(engine->disconnect(req.node));
    waitForTask(engine->disconnect(std::nullopt));
    waitForTask(engine->status());
    waitForTask(engine->prepare());
    waitForTask(engine->requestPermission());

    ASSERT_EQ(host->calls.size(), 7u);
    const auto config = sampleConfig();
    // "protocol" occurs twice with different meanings: the outer "reality" is the user's
    // preference, the inner "vlessWs" belongs to the node's config.
    EXPECT_EQ(host->calls[0].arguments,
              map({{"nodeId", "n-jp"},
                   {"nodeName", "Node n-jp"},
                   {"regionCode", "jp"},
                   {"protocol", "reality"},
                   {"proxyMode", "global"},
                   {"allowAutoFailover", false},
                   {"connectionConfig", map({{"uuid", config.uuid.toStdString()},
                                             {"host", "edge.example.net"},
                                             {"port", 8443},
                                             {"encryption", "none"},
                                             {"security", "tls"},
                                             {"type", "ws"},
                                             {"path", "/ws"},
                                             {"sni", "edge.example.net"},
                                             {"fp", "chrome"},
                                             {"protocol", "vlessWs"},
                                             {"relayMode", "direct-node"}})}}));
    const auto* second = host->calls[1].arguments.map();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->at(EncodableValue("connectionConfig")).isNull());
    EXPECT_EQ(host->calls[2].arguments, map({{"nodeId", "n-jp"}}));
    // Without a node the map is still sent, with nodeId set to null, and not replaced by a null
    // argument.
    EXPECT_EQ(host->calls[3].arguments, map({{"nodeId", {}}}));
    // Calls 4 to 6 are status, prepare and requestPermission, which take no arguments at all.
    for (std::size_t i = 4; i < 7; ++i) {
        EXPECT_TRUE(host->calls[i].arguments.isNull());
    }
    EXPECT_EQ(host->methods(), (QList<std::string>{"connect", "connect", "disconnect", "disconnect",
                                                   "status", "prepare", "requestPermission"}));
}

// Replies may leave fields out. A connect fills the gaps from its request and the clock, a
// disconnect takes the id from the node passed in, and a status has no request to draw on, so its
// gaps stay empty.
TEST_F(EngineTest, ReadsHostRepliesWithTheirDefaults) {
    startHost();
    auto engine = makeEngine();
    const auto req = request(QStringLiteral("jp"), TunnelProtocol::auto_);

    host->scriptSuccess("connect", connectedReply());
    const auto connected = waitForTask(engine->connect(req));
    EXPECT_EQ(connected.stage, ConnectionStage::connected);
    EXPECT_EQ(connected.protocol, TunnelProtocol::vlessWs);
    EXPECT_EQ(connected.connectedAt, DateTime::utc(2025, 1, 2, 3, 4, 5));
    ASSERT_TRUE(connected.node.has_value());
    EXPECT_EQ(connected.node->id, QStringLiteral("n-jp"));
    // The host's own id wins over that of the request for this field, while the node record above
    // is the one that was asked for.
    EXPECT_EQ(connected.nodeId, QStringLiteral("n1"));
    EXPECT_EQ(connected.message,
              QStringLiteral("Windows system proxy is active through sing-box."));

    // Missing ids come from the request; a missing time is now; an unreadable one is none.
    host->scripts["connect"] = {MethodResponse::success(map({{"stage", "connected"}}))};
    const auto bare = waitForTask(engine->connect(req));
    EXPECT_EQ(bare.nodeId, QStringLiteral("n-jp"));
    EXPECT_EQ(bare.nodeName, QStringLiteral("Node n-jp"));
    EXPECT_EQ(bare.regionCode, QStringLiteral("jp"));
    EXPECT_EQ(bare.connectedAt, DateTime::now());
    EXPECT_EQ(bare.updatedAt, DateTime::now());
    host->scripts["connect"] = {MethodResponse::success(
        map({{"stage", "connected"}, {"connectedAt", "soon"}, {"latencyMs", 12.9}}))};
    const auto unreadable = waitForTask(engine->connect(req));
    EXPECT_FALSE(unreadable.connectedAt.has_value());
    // A fractional latency is cut, not rounded: 12.9 becomes 12.
    EXPECT_EQ(unreadable.latencyMs, 12);
    host->scripts["connect"] = {MethodResponse::success(map({{"stage", "connecting"}}))};
    // The current time is filled in for the stage connected only; a tunnel still connecting has no
    // connection time.
    EXPECT_FALSE(waitForTask(engine->connect(req)).connectedAt.has_value());

    host->scriptSuccess("status", activeStatusReply());
    const auto status = waitForTask(engine->status());
    EXPECT_EQ(status.stage, ConnectionStage::connected);
    EXPECT_FALSE(status.node.has_value());
    EXPECT_FALSE(status.nodeId.has_value());
    // A status without a connection time leaves it empty even when connected. Filling in the
    // current time here would make each read look like a new connection.
    EXPECT_FALSE(status.connectedAt.has_value());
    EXPECT_EQ(status.updatedAt, DateTime::utc(2025, 1, 2, 3, 4, 6));

    host->scriptSuccess("disconnect", idleReply());
    const auto down = waitForTask(engine->disconnect(req.node));
    EXPECT_EQ(down.stage, ConnectionStage::disconnected);
    EXPECT_EQ(down.nodeId, QStringLiteral("n-jp"));
    EXPECT_EQ(down.updatedAt, DateTime::now());
    EXPECT_EQ(down.message, QStringLiteral("Native tunnel bridge is idle."));
    const auto downNoNode = waitForTask(engine->disconnect(std::nullopt));
    EXPECT_FALSE(downNoNode.nodeId.has_value());

    host->scriptSuccess("prepare", preparationReply(false));
    EXPECT_EQ(waitForTask(engine->prepare()),
              (NativeTunnelPreparation{false, false, QStringLiteral("windows"),
                                       QStringLiteral("Windows sing-box proxy core is missing.")}));
}

// An empty map or null means that nobody has implemented the call on the host, so it is treated
// like a missing host and not like a broken reply.
TEST_F(EngineTest, EmptyOrNullRepliesFallBackToTheSimulatedEngine) {
    startHost();
    auto engine = makeEngine();
    host->scriptSuccess("connect", map({}));
    host->scriptSuccess("status", EncodableValue());
    host->scriptSuccess("prepare", map({}));
    const auto snapshot =
        waitForTask(engine->connect(request(QStringLiteral("us"), TunnelProtocol::auto_)));
    EXPECT_EQ(snapshot.message, kFallbackPrefix + QStringLiteral("已通过 US 地区连接。"));
    EXPECT_TRUE(waitForTask(engine->status()).message->startsWith(kFallbackPrefix));
    EXPECT_EQ(waitForTask(engine->prepare()), AdaptiveConnectionEngine::fallbackPreparation());
    // The adapter itself reports the empty answer as not wired.
    MethodChannelTunnelAdapter adapter(&messenger);
    EXPECT_THROW(waitForTask(adapter.status()), NotWiredException);
    EXPECT_THROW(waitForTask(adapter.connect(request(QStringLiteral("us"), TunnelProtocol::auto_))),
                 NotWiredException);
}

// Each known error code has a fixed text, matched in its exact case, so "unavailable" in lower
// case counts as unknown. INVALID_ARGUMENT and unknown codes show the host's own message if there
// is one.
TEST_F(EngineTest, HostErrorsOfConnectBecomeUserTexts) {
    startHost();
    auto engine = makeEngine();
    struct Case {
        const char* code;
        std::optional<std::string> message;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"PERMISSION_REQUIRED", "ignored", "需要先完成系统 VPN 权限授权。"},
        {"UNAVAILABLE", "Windows sing-box proxy core is missing.",
         "真实代理内核未接入，暂时无法进行代理测试或系统代理连接。"},
        {"PROXY_TEST_FAILED", "ignored", "代理节点连通性测试失败，请切换节点后重试。"},
        {"PROXY_FAILED", "ignored", "系统代理启用失败，请检查系统权限后重试。"},
        {"START_FAILED", "sing-box exited immediately.",
         "真实代理内核启动失败，请重新安装最新版本后重试。"},
        {"IO_ERROR", "ignored", "连接配置写入失败，请检查安装目录权限后重试。"},
        {"INVALID_ARGUMENT", "Selected node is missing connection config.",
         "Selected node is missing connection config."},
        {"INVALID_ARGUMENT", std::nullopt, "连接参数不完整，请切换节点后重试。"},
        {"INVALID_ARGUMENT", "", "连接参数不完整，请切换节点后重试。"},
        {"SOMETHING_ELSE", "Host said no.", "Host said no."},
        {"SOMETHING_ELSE", std::nullopt, "原生连接桥接失败，请稍后重试。"},
        {"unavailable", std::nullopt, "原生连接桥接失败，请稍后重试。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Replaces the list in each round; otherwise the reply of the case before would be served
        // again.
        host->scripts["connect"] = {MethodResponse::error(c.code, c.message)};
        EXPECT_EQ(stateErrorOf(engine->connect(request(QStringLiteral("us"), TunnelProtocol::auto_,
                                                       true, ProxyMode::global))),
                  QStringLiteral("Bad state: ") + QString::fromUtf8(c.shown));
    }
    // None of the errors led to a simulated connect, not even UNAVAILABLE, which does fall back
    // for prepare and requestPermission.
    EXPECT_EQ(simulated->lastSnapshot().message, QStringLiteral("当前未连接。"));
}

// A refused permission is an error the user must see. UNAVAILABLE leads to the fallback
// preparation, and errors of status and disconnect lead to the simulated engine's answer.
TEST_F(EngineTest, HostErrorsOfTheOtherOperations) {
    startHost();
    auto engine = makeEngine();
    host->script("requestPermission", MethodResponse::error("PERMISSION_DENIED", "Denied."));
    // The inner handler checks the message and throws again, since EXPECT_THROW can check just the
    // type.
    EXPECT_THROW(
        {
            try {
                waitForTask(engine->requestPermission());
            } catch (const StateError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Denied."));
                throw;
            }
        },
        StateError);
    host->scripts["requestPermission"] = {MethodResponse::error("PERMISSION_REQUIRED")};
    try {
        waitForTask(engine->requestPermission());
        // Reached only if nothing was thrown; without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "expected StateError";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("无法打开系统 VPN 权限确认。"));
    }
    host->scripts["requestPermission"] = {MethodResponse::error("UNAVAILABLE")};
    EXPECT_EQ(waitForTask(engine->requestPermission()),
              AdaptiveConnectionEngine::fallbackPreparation());

    host->script("prepare", MethodResponse::error("UNAVAILABLE"));
    EXPECT_EQ(waitForTask(engine->prepare()), AdaptiveConnectionEngine::fallbackPreparation());
    host->script("status", MethodResponse::error("IO_ERROR"));
    EXPECT_TRUE(waitForTask(engine->status()).message->startsWith(kFallbackPrefix));
    host->script("disconnect", MethodResponse::error("IO_ERROR"));
    EXPECT_EQ(waitForTask(engine->disconnect(std::nullopt)).message,
              QStringLiteral("连接已断开。"));
}

// The counterpart to empty replies: a host that does answer, but in the wrong shape, is reported
// as a DecodingError. Falling back here would hide a real tunnel behind a simulated state.
TEST_F(EngineTest, MalformedRepliesFailInsteadOfFallingBack) {
    startHost();
    auto engine = makeEngine();
    host->scriptSuccess("status", EncodableValue(codec::EncodableList{EncodableValue(1)}));
    EXPECT_THROW(waitForTask(engine->status()), DecodingError);
    // Text is not converted to a number, so "12" is refused although it could be read as one.
    host->scripts["status"] = {MethodResponse::success(map({{"latencyMs", "12"}}))};
    EXPECT_THROW(waitForTask(engine->status()), DecodingError);
    host->scriptSuccess("prepare", map({{"ready", "yes"}}));
    EXPECT_THROW(waitForTask(engine->prepare()), DecodingError);
    EncodableMap numericKeys;
    // The reply is a map, but its key is a number. Field names must be strings, so it is refused
    // and not taken for an empty map.
    numericKeys[EncodableValue(1)] = EncodableValue("x");
    host->scriptSuccess("connect", EncodableValue(numericKeys));
    EXPECT_THROW(waitForTask(engine->connect(request(QStringLiteral("us"), TunnelProtocol::auto_))),
                 DecodingError);
}

}  // namespace
}  // namespace quorvane::core
