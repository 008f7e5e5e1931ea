/*
 * Pins the text form and the reading rules of the connection models, so that a change to a wire
 * name, a label, a key or a default fails here. Enum lookups turn text into values and fall back
 * on unknown names. The model tests build a value, compare its dumped JSON as a whole string, then
 * read it back or feed hand-written JSON to fromJson. Reading draws a line between content it can
 * replace with a default or no value and JSON types it refuses with DecodingError.
 */
#include <gtest/gtest.h>

#include "connection_test_support.h"
#include "core/connection_models.h"

namespace quorvane::core {
namespace {

using testing::node;

// Feeds one name to all three lookups, so a row also states what the lookups that don't know the
// name return: disconnected, auto_ and smart. For "global" only the proxy mode changes, while the
// stage and the protocol take their fallbacks.
TEST(ConnectionEnums, LookUpByExactWireName) {
    struct Case {
        std::optional<QString> name;
        ConnectionStage stage;
        TunnelProtocol protocol;
        ProxyMode mode;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("connecting"), ConnectionStage::connecting, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QStringLiteral("disconnecting"), ConnectionStage::disconnecting, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QStringLiteral("wireGuard"), ConnectionStage::disconnected, TunnelProtocol::wireGuard,
         ProxyMode::smart},
        {QStringLiteral("vlessWs"), ConnectionStage::disconnected, TunnelProtocol::vlessWs,
         ProxyMode::smart},
        {QStringLiteral("reality"), ConnectionStage::disconnected, TunnelProtocol::reality,
         ProxyMode::smart},
        {QStringLiteral("global"), ConnectionStage::disconnected, TunnelProtocol::auto_,
         ProxyMode::global},
        // Letter case counts.
        {QStringLiteral("Connected"), ConnectionStage::disconnected, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QStringLiteral("wireguard"), ConnectionStage::disconnected, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QStringLiteral("VlessWs"), ConnectionStage::disconnected, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QStringLiteral("GLOBAL"), ConnectionStage::disconnected, TunnelProtocol::auto_,
         ProxyMode::smart},
        {QString(), ConnectionStage::disconnected, TunnelProtocol::auto_, ProxyMode::smart},
        {std::nullopt, ConnectionStage::disconnected, TunnelProtocol::auto_, ProxyMode::smart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(connectionStageFromName(c.name), c.stage);
        EXPECT_EQ(tunnelProtocolFromName(c.name), c.protocol);
        EXPECT_EQ(proxyModeFromName(c.name), c.mode);
    }
    // Each protocol must survive being written and read back, or a stored choice would return as a
    // different one.
    for (auto protocol : kAllTunnelProtocols) {
        EXPECT_EQ(tunnelProtocolFromName(wireName(protocol)), protocol);
    }
    // auto_ is also the fallback for unknown names, so the loop above would pass for it even with
    // a misspelled wire name. Its text is therefore checked directly.
    EXPECT_EQ(wireName(TunnelProtocol::auto_), QStringLiteral("auto"));
}

// Labels are display text and separate from the wire names: vlessWs is written as "vlessWs" in
// JSON but shown as "VLESS". Changing a label does not affect stored data, while changing a wire
// name does.
TEST(ConnectionEnums, Labels) {
    EXPECT_EQ(connectionStageLabel(ConnectionStage::disconnected), QStringLiteral("未连接"));
    EXPECT_EQ(connectionStageLabel(ConnectionStage::connecting), QStringLiteral("连接中"));
    EXPECT_EQ(connectionStageLabel(ConnectionStage::connected), QStringLiteral("已连接"));
    EXPECT_EQ(connectionStageLabel(ConnectionStage::disconnecting), QStringLiteral("断开中"));
    EXPECT_EQ(protocolLabel(TunnelProtocol::auto_), QStringLiteral("自动"));
    EXPECT_EQ(protocolLabel(TunnelProtocol::wireGuard), QStringLiteral("WireGuard"));
    EXPECT_EQ(protocolLabel(TunnelProtocol::vlessWs), QStringLiteral("VLESS"));
    EXPECT_EQ(protocolLabel(TunnelProtocol::reality), QStringLiteral("Reality"));
    EXPECT_EQ(proxyModeLabel(ProxyMode::smart), QStringLiteral("智能代理"));
    EXPECT_EQ(proxyModeLabel(ProxyMode::global), QStringLiteral("全局代理"));

    const auto& descriptor = connectionEngineDescriptor();
    EXPECT_EQ(descriptor.name, QStringLiteral("Adaptive launch engine"));
    // QList equality compares positions too, so the order of the protocols is fixed here along
    // with the set, with auto_ first.
    EXPECT_EQ(descriptor.supportedProtocols,
              (QList<TunnelProtocol>{TunnelProtocol::auto_, TunnelProtocol::wireGuard,
                                     TunnelProtocol::vlessWs, TunnelProtocol::reality}));
}

TEST(ConnectionSnapshot, WritesEveryKeyInOrderWithNulls) {
    // The whole dump is compared, so key order counts and unset values must appear as null instead
    // of being left out. Stage and protocol have no null form; an idle snapshot writes
    // "disconnected" and "auto".
    EXPECT_EQ(idleConnectionSnapshot().toJson().dump(),
              R"({"stage":"disconnected","node":null,"protocol":"auto","sessionId":null,)"
              R"("nodeId":null,"nodeName":null,"regionCode":null,"connectedAt":null,)"
              R"("updatedAt":null,"latencyMs":null,"throughputMbps":null,"message":null})");

    ConnectionSnapshot s;
    s.stage = ConnectionStage::connected;
    s.node = node(QStringLiteral("n1"), QStringLiteral("Jp"), 12);
    s.protocol = TunnelProtocol::vlessWs;
    s.sessionId = QStringLiteral("session-n1");
    s.nodeId = QStringLiteral("n1");
    s.nodeName = QStringLiteral("东京");
    s.regionCode = QStringLiteral("Jp");
    // The two times cover both written forms. A local time gets no zone suffix and, with 8
    // milliseconds and no microseconds, ends in ".008"; the UTC time with 8 milliseconds and 9
    // microseconds ends in ".008009Z".
    s.connectedAt = DateTime::local(2025, 3, 4, 5, 6, 7, 8);
    s.updatedAt = DateTime::utc(2025, 3, 4, 5, 6, 7, 8, 9);
    s.latencyMs = 12;
    s.throughputMbps = 3.5;
    s.message = QStringLiteral("已连接");
    const Json json = s.toJson();
    // The node part is taken from the node's own toJson, so this test fixes where the node sits in
    // the snapshot but not the node's own keys.
    EXPECT_EQ(json.dump(),
              std::string(R"({"stage":"connected","node":)") + s.node->toJson().dump() +
                  R"(,"protocol":"vlessWs","sessionId":"session-n1","nodeId":"n1",)"
                  R"("nodeName":"东京","regionCode":"Jp","connectedAt":"2025-03-04T05:06:07.008",)"
                  R"("updatedAt":"2025-03-04T05:06:07.008009Z","latencyMs":12,)"
                  R"("throughputMbps":3.5,"message":"已连接"})");
    // The stored node carries no connection config, and none comes back.
    EXPECT_FALSE(json["node"].contains("connectionConfig"));
    const auto back = ConnectionSnapshot::fromJson(json);
    ASSERT_TRUE(back.node.has_value());
    EXPECT_EQ(back.node->id, QStringLiteral("n1"));
    EXPECT_FALSE(back.node->connectionConfig.has_value());
    // Comparing the JSON again covers every written field at once, including whether each time is
    // still local or UTC after reading.
    EXPECT_EQ(back.toJson(), json);
}

TEST(ConnectionSnapshot, ReadsLooseFieldsAndRejectsWrongTypes) {
    const auto read = [](const char* text) {
        return ConnectionSnapshot::fromJson(Json::parse(text));
    };

    // One input gathers the tolerated oddities. "Connected" has the wrong case and gives
    // disconnected, a node that is text gives no node, and 12.9 loses its fraction to become 12.
    // The integer 7 is accepted as 7.0, and a time that is unreadable text or a number gives no
    // time.
    const auto loose =
        read(R"({"stage":"Connected","node":"n1","protocol":"reality","latencyMs":12.9,)"
             R"("throughputMbps":7,"connectedAt":"not a date","updatedAt":1700000000})");
    EXPECT_EQ(loose.stage, ConnectionStage::disconnected);
    EXPECT_FALSE(loose.node.has_value());
    EXPECT_EQ(loose.protocol, TunnelProtocol::reality);
    EXPECT_EQ(loose.latencyMs, 12);
    EXPECT_EQ(loose.throughputMbps, 7.0);
    EXPECT_FALSE(loose.connectedAt.has_value());
    EXPECT_FALSE(loose.updatedAt.has_value());

    const auto empty = read("{}");
    EXPECT_EQ(empty.stage, ConnectionStage::disconnected);
    EXPECT_EQ(empty.protocol, TunnelProtocol::auto_);
    // A negative value shows that the fraction is cut towards zero: -3.7 gives -3, where rounding
    // down would give -4. The 12.9 above cannot tell these apart.
    EXPECT_EQ(read(R"({"latencyMs":-3.7})").latencyMs, -3);
    EXPECT_EQ(read(R"({"connectedAt":"2025-01-02T03:04:05Z"})").connectedAt,
              DateTime::utc(2025, 1, 2, 3, 4, 5));

    // Each input has a value of the wrong JSON type, and one is enough to reject the whole
    // snapshot. Numeric text such as "12" is not converted. A node that is an object must decode
    // fully, so an id of 5 throws, although a node that is plain text was merely dropped above.
    // The last input shows that the top level must be an object.
    for (const char* bad :
         {R"({"latencyMs":"12"})", R"({"stage":1})", R"({"message":false})",
          R"({"throughputMbps":"fast"})", R"({"sessionId":[]})", R"({"node":{"id":5}})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(read(bad), DecodingError);
    }
}

TEST(ConnectionPreferences, JsonDefaultsAndCopyWith) {
    const ConnectionPreferences defaults;
    EXPECT_EQ(defaults.toJson().dump(),
              R"({"protocol":"auto","allowAutoFailover":true,"proxyMode":"smart"})");
    // The input leaves out allowAutoFailover, which must read as true, not as the false of a
    // zero-initialised bool.
    const auto read = ConnectionPreferences::fromJson(
        Json::parse(R"({"protocol":"vlessWs","proxyMode":"global"})"));
    EXPECT_EQ(read, (ConnectionPreferences{TunnelProtocol::vlessWs, true, ProxyMode::global}));
    // An explicit null counts as a missing key, so this equals the defaults, whereas the text "no"
    // below is refused.
    EXPECT_EQ(ConnectionPreferences::fromJson(Json::parse(R"({"allowAutoFailover":null})")),
              defaults);
    EXPECT_THROW(ConnectionPreferences::fromJson(Json::parse(R"({"allowAutoFailover":"no"})")),
                 DecodingError);
    EXPECT_THROW(ConnectionPreferences::fromJson(Json::parse(R"({"protocol":3})")), DecodingError);

    // An empty or omitted argument to copyWith keeps the current value; false is a real value and
    // replaces true.
    const auto changed = defaults.copyWith(std::nullopt, false);
    EXPECT_EQ(changed, (ConnectionPreferences{TunnelProtocol::auto_, false, ProxyMode::smart}));
    // Starting from changed, whose failover is false, proves that copyWith keeps the object's own
    // value and does not return to the default true.
    EXPECT_EQ(changed.copyWith(TunnelProtocol::reality, std::nullopt, ProxyMode::global),
              (ConnectionPreferences{TunnelProtocol::reality, false, ProxyMode::global}));
}

TEST(NativeTunnelPreparation, JsonAndDefaults) {
    // An empty object is valid input: both flags read as false, the platform as "unknown" and the
    // message as a fixed text, so a missing report never counts as ready.
    const auto empty = NativeTunnelPreparation::fromJson(Json::object());
    EXPECT_EQ(empty, (NativeTunnelPreparation{false, false, QStringLiteral("unknown"),
                                              QStringLiteral("准备状态暂不可用。")}));
    const NativeTunnelPreparation ready{true, false, QStringLiteral("windows"),
                                        QStringLiteral("ok")};
    EXPECT_EQ(ready.toJson().dump(),
              R"({"ready":true,"permissionRequired":false,"platform":"windows","message":"ok"})");
    EXPECT_EQ(NativeTunnelPreparation::fromJson(ready.toJson()), ready);
    // The number 1 is not taken as true; a flag must be a JSON boolean.
    EXPECT_THROW(NativeTunnelPreparation::fromJson(Json::parse(R"({"ready":1})")), DecodingError);
}

TEST(ConnectionStateCache, JsonForm) {
    ConnectionStateCache cache;
    cache.ownerUserId = QStringLiteral("u1");
    cache.recentConnections.append(idleConnectionSnapshot());
    const std::string text = cache.toJson().dump();
    // Only the text before the recent list is compared, since the snapshot form has its own test.
    // If the key were missing, find would return npos, substr would give the whole text and the
    // comparison would fail.
    EXPECT_EQ(text.substr(0, text.find("\"recentConnections\"")),
              R"({"ownerUserId":"u1","selectedNodeId":null,"preferences":{"protocol":"auto",)"
              R"("allowAutoFailover":true,"proxyMode":"smart"},)");
    const auto back = ConnectionStateCache::fromJson(cache.toJson());
    EXPECT_EQ(back.ownerUserId, cache.ownerUserId);
    EXPECT_EQ(back.recentConnections.size(), 1);
}

}  // namespace
}  // namespace quorvane::core
