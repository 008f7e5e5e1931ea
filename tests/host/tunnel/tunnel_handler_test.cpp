/*
 * Drives the tunnel handler through its method calls on a platform of fakes, and checks the
 * replies, the handler's state and the shared log in which the fakes record what they were asked
 * to do. Connect moves from checking the request through writing the configuration, starting the
 * core and probing the node to switching the system proxy on, and the tests fail it at each stage.
 * Status, disconnect, a lost core and shutdown cover the way back to idle. The last group repeats
 * these paths with blocking armed, where a lost core leaves the proxy on.
 */
#include "host/tunnel/tunnel_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/tunnel/system_proxy.h"
#include "support/host/connected_texts.h"
#include "support/host/fake_tunnel_platform.h"

namespace quorvane::tunnel {
namespace {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;
using codec::MethodResponse;
using ::testing::ElementsAre;
using testing::FakeTunnelPlatform;
using ::testing::IsEmpty;

const std::string kOurServer(kOurProxyServer);

// Gives a complete set of node settings; an override replaces an entry of the same key or adds a
// new one.
EncodableValue NodeSettings(EncodableMap overrides = {}) {
    EncodableMap settings{{"uuid", "0b1c-uuid"},  {"host", "edge.example.net"}, {"port", 443},
                          {"path", "/ws"},        {"sni", "sni.example.net"},   {"fp", "chrome"},
                          {"encryption", "none"}, {"security", "tls"},          {"type", "ws"}};
    for (auto& [key, value] : overrides) {
        settings[key] = value;
    }
    return settings;
}

// Overrides work on the top level only. To change a single node setting, pass a whole
// "connectionConfig" made by NodeSettings, as in {"connectionConfig", NodeSettings({{"uuid",
// ""}})}.
EncodableValue ConnectRequest(EncodableMap overrides = {}) {
    EncodableMap request{{"nodeId", "node-7"},
                         {"nodeName", "Tokyo 2"},
                         {"regionCode", "jp"},
                         {"protocol", "vlessWs"},
                         {"proxyMode", "smart"},
                         {"allowAutoFailover", true},
                         {"connectionConfig", NodeSettings()}};
    for (auto& [key, value] : overrides) {
        request[key] = value;
    }
    return request;
}

// Returns a reference into the response, so the response has to outlive its use. A reply that
// holds no map yields a static empty one, and lookups then report absent entries instead of
// crashing.
const EncodableMap& MapOf(const MethodResponse& response) {
    static const EncodableMap empty;
    const auto* map = response.value().getIf<EncodableMap>();
    return map ? *map : empty;
}

// Returns a marker text for a missing key, because a null value is a legitimate entry in the
// replies and must stay distinguishable from no entry.
EncodableValue Entry(const EncodableMap& map, const char* key) {
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? EncodableValue("<absent>") : found->second;
}

// Keeps the map's own iteration order, which the test of the error details relies on. Keys must be
// texts, since the result of getIf is dereferenced unchecked.
std::vector<std::string> KeysOf(const EncodableMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) {
        keys.push_back(*key.getIf<std::string>());
    }
    return keys;
}

// Holds one handler wired to one set of fakes, so a test can arrange a failure in a fake, make a
// call and then read the shared log.
class TunnelHandlerTest : public ::testing::Test {
protected:
    TunnelHandlerTest() : handler(fakes.platform()) {}

    MethodResponse call(std::string_view method, const EncodableValue& arguments = {}) {
        return handler.handle(method, arguments);
    }

    // Connects successfully and forgets what that logged.
    void connectFirst() {
        // A failed assertion here returns from this helper and not from the test that called it;
        // the test is marked as failed but runs on.
        ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
        fakes.log->clear();
    }

    // Filters the log down to steps that change something outside the handler. Opening and closing
    // the settings, clock use and probe attempts are left out, so an empty result means that
    // nothing was changed, not that nothing was called.
    std::vector<std::string> sideEffects() const {
        return fakes.log->entriesStartingWith(
            {"settings.write", "core.", "files.", "settings.notify"});
    }

    // Must stay declared before the handler: members are built in this order, and the handler's
    // initializer calls fakes.platform(). They are destroyed in reverse, so the fakes also outlast
    // the handler.
    FakeTunnelPlatform fakes;
    TunnelHandler handler;
};

// Method names are matched exactly, including case and trailing blanks. The arguments are a valid
// connect request, so the empty log also shows that "Connect" did not get as far as any step.
TEST_F(TunnelHandlerTest, UnknownOrMiscasedMethodsAreNotImplemented) {
    for (const char* method : {"Connect", "stop", "", "STATUS", "prepare "}) {
        EXPECT_TRUE(call(method, ConnectRequest()).isNotImplemented()) << method;
    }
    EXPECT_THAT(fakes.log->entries(), IsEmpty());
}

TEST_F(TunnelHandlerTest, PrepareAndRequestPermissionReportTheCore) {
    for (const char* method : {"prepare", "requestPermission"}) {
        const auto ready = call(method);
        ASSERT_TRUE(ready.isSuccess());
        EXPECT_EQ(ready.value(),
                  EncodableValue(
                      EncodableMap{{"ready", true},
                                   {"permissionRequired", false},
                                   {"platform", "windows"},
                                   {"message",
                                    "Windows sing-box proxy core is ready; TUN mode also requires "
                                    "administrator routing support."}}));
    }
    // With nothing present the core's executable is not found. That is still a successful reply
    // with "ready" false, whereas connect answers the same situation with an error.
    fakes.files->present.clear();
    const auto missing = call("prepare");
    ASSERT_TRUE(missing.isSuccess());
    EXPECT_EQ(Entry(MapOf(missing), "ready"), EncodableValue(false));
    EXPECT_EQ(Entry(MapOf(missing), "message"),
              EncodableValue("Windows sing-box proxy core is missing."));
    EXPECT_THAT(sideEffects(), IsEmpty());
}

// Fields without a value are sent as null instead of being left out, so the full map is compared.
// The empty log shows that reading the status while idle does not even open the proxy settings.
TEST_F(TunnelHandlerTest, IdleStatusIsTheIdleReplyAndTouchesNothing) {
    const auto reply = call("status");
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(),
              EncodableValue(EncodableMap{{"stage", "disconnected"},
                                          {"protocol", "auto"},
                                          {"message", "Native tunnel bridge is idle."},
                                          {"connectedAt", EncodableValue()},
                                          {"latencyMs", EncodableValue()},
                                          {"throughputMbps", EncodableValue()},
                                          {"nodeId", EncodableValue()},
                                          {"regionCode", EncodableValue()}}));
    EXPECT_THAT(fakes.log->entries(), IsEmpty());
}

TEST_F(TunnelHandlerTest, ConnectRunsItsStepsInOrderAndAnswersConnected) {
    const auto reply = call("connect", ConnectRequest());
    ASSERT_TRUE(reply.isSuccess());

    // The configuration file sits beside the executable, and that directory is also the core's
    // working directory.
    const auto base = fakes.files->executableDirectory();
    const auto& command = fakes.launcher->commands.at(0);
    EXPECT_EQ(command.executable, CoreExecutablePath(base));
    EXPECT_EQ(command.workingDirectory, base);
    // In C++20 u8string returns a std::u8string, which does not convert to std::string, so the
    // bytes are copied over one by one.
    const auto configText = (base / "quorvane-sing-box.json").u8string();
    EXPECT_EQ(
        command.arguments,
        (std::vector<std::string>{"run", "-c", std::string(configText.begin(), configText.end())}));
    // Both paths are quoted on the command line, since a blank in either would split it into two
    // arguments; "run" and "-c" stay bare.
    const auto exeText = CoreExecutablePath(base).u8string();
    EXPECT_EQ(command.commandLine, "\"" + std::string(exeText.begin(), exeText.end()) +
                                       "\" run -c \"" +
                                       std::string(configText.begin(), configText.end()) + "\"");

    // The proxy is switched on last, after the probe has succeeded, so programs are not sent to a
    // local port behind which no node answers. The 800 ms sleep gives the core time to start, or
    // to exit, before the first attempt.
    EXPECT_THAT(
        fakes.log->entriesStartingWith({"files.", "core.", "clock.", "probe.", "settings.write"}),
        ElementsAre("files.write quorvane-home/quorvane-sing-box.json",
                    "core.start " + command.commandLine, "clock.sleep 800", "probe.attempt",
                    "settings.write ProxyEnable=1", "settings.write ProxyServer=" + kOurServer,
                    "settings.write ProxyOverride=<local>"));
    EXPECT_FALSE(fakes.files->files.at(base / "quorvane-sing-box.json").empty());

    // The clock stood at 07:08:09 and moved on by the 800 ms wait.
    EXPECT_EQ(reply.value(),
              EncodableValue(EncodableMap{{"stage", "connected"},
                                          {"protocol", "vlessWs"},
                                          {"message", testing::kSmartText},
                                          {"sessionId", "windows-singbox-2024-05-06T07:08:09Z"},
                                          {"connectedAt", "2024-05-06T07:08:09Z"},
                                          {"updatedAt", "2024-05-06T07:08:09Z"},
                                          {"latencyMs", EncodableValue()},
                                          {"throughputMbps", EncodableValue()},
                                          {"nodeId", "node-7"},
                                          {"nodeName", "Tokyo 2"},
                                          {"regionCode", "jp"}}));
    EXPECT_TRUE(handler.state().connected);
    EXPECT_EQ(handler.state().sessionId, "windows-singbox-2024-05-06T07:08:09Z");
    EXPECT_TRUE(fakes.settings->proxyEnabled());
}

// The reply differs from the one to connect: it carries the session id, but node, region and
// connection time are null. The time stamp follows the clock: 07:08:09 plus the connect's 800 ms
// plus 70 s is 07:09:19 in whole seconds, with the fraction cut off.
TEST_F(TunnelHandlerTest, ConnectedStatusIsTheActiveReply) {
    connectFirst();
    fakes.clock->advance(std::chrono::seconds(70));
    const auto reply = call("status");
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(),
              EncodableValue(EncodableMap{{"stage", "connected"},
                                          {"protocol", "vlessWs"},
                                          {"message", testing::kActiveText},
                                          {"sessionId", "windows-singbox-2024-05-06T07:08:09Z"},
                                          {"updatedAt", "2024-05-06T07:09:19Z"},
                                          {"connectedAt", EncodableValue()},
                                          {"latencyMs", EncodableValue()},
                                          {"throughputMbps", EncodableValue()},
                                          {"nodeId", EncodableValue()},
                                          {"regionCode", EncodableValue()}}));
    EXPECT_THAT(sideEffects(), IsEmpty());
}

// Reading the status is what notices the dead core here, as no exit is reported to the handler.
// The proxy goes off before the dead core is stopped and released, so programs stop using the dead
// port first.
TEST_F(TunnelHandlerTest, StatusAfterTheCoreDiedSwitchesOurProxyOffAndGoesIdle) {
    connectFirst();
    fakes.launcher->lastCore()->die();
    const auto reply = call("status");
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(Entry(MapOf(reply), "stage"), EncodableValue("disconnected"));
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    EXPECT_THAT(sideEffects(),
                ElementsAre("settings.write ProxyEnable=0", "settings.notify changed",
                            "settings.notify refresh", "core.stop 1"));
    EXPECT_FALSE(handler.state().connected);
    EXPECT_EQ(handler.state().core, nullptr);
    EXPECT_EQ(handler.state().sessionId, "");

    // The clean-up happens once: with the core released, a second status takes the idle path and
    // logs nothing.
    fakes.log->clear();
    call("status");
    EXPECT_THAT(fakes.log->entries(), IsEmpty());
}

// A list is rejected even though its one element is a valid request. The check comes before the
// old connection is torn down, so the active one survives.
TEST_F(TunnelHandlerTest, ConnectWithoutAMapIsRejectedAndChangesNothing) {
    connectFirst();
    for (const EncodableValue& arguments :
         {EncodableValue(), EncodableValue(EncodableList{ConnectRequest()}), EncodableValue("x")}) {
        const auto reply = call("connect", arguments);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.methodError().code, "INVALID_ARGUMENT");
        EXPECT_EQ(reply.methodError().message, "Missing tunnel request.");
        EXPECT_TRUE(reply.methodError().details.isNull());
    }
    EXPECT_THAT(sideEffects(), IsEmpty());
    EXPECT_TRUE(handler.state().connected);
}

// This error carries details, unlike the one for a missing map: the snapshot is the same map that
// status returns. The idle reply has no time stamp, so the two can be compared even though they
// are made at different moments.
TEST_F(TunnelHandlerTest, ConnectWithoutTheCoreIsUnavailableAndWritesNoFile) {
    fakes.files->present.clear();
    const auto reply = call("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "UNAVAILABLE");
    EXPECT_EQ(reply.methodError().message, "Windows sing-box proxy core is missing.");
    const auto* details = reply.methodError().details.getIf<EncodableMap>();
    ASSERT_NE(details, nullptr);
    // In the order the entries are written: the snapshot, then the method.
    EXPECT_THAT(KeysOf(*details), ElementsAre("snapshot", "method"));
    EXPECT_EQ(Entry(*details, "method"), EncodableValue("connect"));
    EXPECT_EQ(Entry(*details, "snapshot"), call("status").value());
    EXPECT_THAT(sideEffects(), IsEmpty());
    EXPECT_TRUE(fakes.files->files.empty());
}

// The configuration is built before the running connection is touched, so a node that cannot be
// used costs the user nothing. An empty result from the builder is what turns into this error.
TEST_F(TunnelHandlerTest, UnusableNodeSettingsLeaveAnActiveConnectionRunning) {
    connectFirst();
    const EncodableValue unusable[] = {
        ConnectRequest({{"connectionConfig", EncodableValue()}}),
        ConnectRequest({{"connectionConfig", EncodableList{}}}),
        ConnectRequest({{"connectionConfig", NodeSettings({{"uuid", ""}})}}),
        ConnectRequest({{"connectionConfig", NodeSettings({{"host", ""}})}}),
        ConnectRequest({{"connectionConfig", NodeSettings({{"host", 7}})}}),
    };
    for (const auto& request : unusable) {
        const auto reply = call("connect", request);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.methodError().code, "INVALID_ARGUMENT");
        EXPECT_EQ(reply.methodError().message, "Selected node is missing connection config.");
    }
    EXPECT_THAT(sideEffects(), IsEmpty());
    EXPECT_TRUE(handler.state().connected);
    EXPECT_TRUE(fakes.launcher->lastCore()->running());
    EXPECT_TRUE(fakes.settings->proxyEnabled());
}

// The old proxy setting goes first and the old core second, and the file is rewritten after that.
// The new core can then take over the local port, which both configurations share, and programs
// are not pointed at it while nothing listens.
TEST_F(TunnelHandlerTest, ReconnectTearsTheOldConnectionDownBeforeWriting) {
    connectFirst();
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_THAT(
        sideEffects(),
        ElementsAre("settings.write ProxyEnable=0", "settings.notify changed",
                    "settings.notify refresh", "core.stop 1",
                    "files.write quorvane-home/quorvane-sing-box.json",
                    "core.start " + fakes.launcher->commands.at(1).commandLine,
                    "settings.write ProxyEnable=1", "settings.write ProxyServer=" + kOurServer,
                    "settings.write ProxyOverride=<local>", "settings.notify changed",
                    "settings.notify refresh"));
    // The old core is given up to three seconds to stop. Process id 2 below shows that the handler
    // now holds the second core, not the first.
    EXPECT_EQ(fakes.launcher->cores.at(0)->lastStopWait(), std::chrono::milliseconds(3000));
    EXPECT_TRUE(handler.state().connected);
    EXPECT_EQ(handler.state().core->processId(), 2u);
}

// The old connection has already been torn down when the probe fails, and it is not brought back.
// Both cores must be stopped and the session id cleared, or a later status would report a
// connection that does not exist.
TEST_F(TunnelHandlerTest, AFailedReconnectLeavesTheHostIdle) {
    connectFirst();
    fakes.probe->defaultResult = false;
    const auto reply = call("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "PROXY_TEST_FAILED");
    EXPECT_FALSE(handler.state().connected);
    EXPECT_EQ(handler.state().core, nullptr);
    EXPECT_EQ(handler.state().sessionId, "");
    EXPECT_FALSE(fakes.launcher->cores.at(0)->running());
    EXPECT_FALSE(fakes.launcher->cores.at(1)->running());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    EXPECT_EQ(Entry(MapOf(call("status")), "stage"), EncodableValue("disconnected"));
}

// One row for each step at which connect can fail. The arrange member is a plain function pointer,
// so the lambdas given for it cannot capture anything and get the fakes as their argument.
struct ConnectFailure {
    const char* name;
    void (*arrange)(FakeTunnelPlatform&);
    const char* code;
    const char* message;
    // What the handler does after writing the file.
    std::vector<std::string> effectsAfterWrite;
};

// Inherits the fixture to get the fakes and the handler, and takes its failure row as the test
// parameter.
class ConnectFailureTest : public TunnelHandlerTest,
                           public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, EachStepFailsWithItsCodeAndLeavesTheHostIdle) {
    GetParam().arrange(fakes);
    const auto reply = call("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, GetParam().code);
    EXPECT_EQ(reply.methodError().message, GetParam().message);
    EXPECT_TRUE(reply.methodError().details.isNull());

    // The start entry contains the full command line with its paths, so it is cut down to
    // "core.start" to let the rows list plain texts. File entries are not in this filter, which is
    // why a failed write expects an empty list.
    auto effects = fakes.log->entriesStartingWith({"core.", "settings.write"});
    for (auto& entry : effects) {
        if (entry.starts_with("core.start")) {
            entry = "core.start";
        }
    }
    EXPECT_EQ(effects, GetParam().effectsAfterWrite);
    EXPECT_FALSE(handler.state().connected);
    EXPECT_EQ(handler.state().core, nullptr);
    EXPECT_EQ(handler.state().sessionId, "");
}

// The rows follow the order of the steps. "core.stop 1" appears only where a started core is still
// running at the failure: a start that failed has no core, and one that exited at once is dropped
// without a stop. When the proxy cannot be switched on, the probe has already passed, and no
// settings write is logged because the store did not open.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectFailureTest,
    ::testing::Values(
        ConnectFailure{"WriteFails",
                       [](FakeTunnelPlatform& f) { f.files->failWrite = true; },
                       "IO_ERROR",
                       "Failed to write sing-box config.",
                       {}},
        ConnectFailure{"StartFails",
                       [](FakeTunnelPlatform& f) { f.launcher->failStart = true; },
                       "START_FAILED",
                       "Failed to start sing-box.",
                       {"core.start"}},
        ConnectFailure{"ExitsAtOnce",
                       [](FakeTunnelPlatform& f) { f.launcher->nextExitsImmediately = true; },
                       "START_FAILED",
                       "sing-box exited immediately.",
                       {"core.start"}},
        ConnectFailure{"ProbeFails",
                       [](FakeTunnelPlatform& f) { f.probe->defaultResult = false; },
                       "PROXY_TEST_FAILED",
                       "Proxy node connectivity check failed. Please switch nodes and retry.",
                       {"core.start", "core.stop 1"}},
        ConnectFailure{"ProxyCannotBeSwitchedOn",
                       [](FakeTunnelPlatform& f) { f.settings->failOpen = true; },
                       "PROXY_FAILED",
                       "Failed to enable Windows proxy.",
                       {"core.start", "core.stop 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two failures and a success give three attempts and two pauses of 500 ms after the 800 ms start
// wait; success adds no pause. When every attempt fails there are eight attempts and nine sleeps,
// since the last failure is followed by a pause too.
TEST_F(TunnelHandlerTest, TheProbeGetsEightAttemptsWithAPauseAfterEachFailure) {
    fakes.probe->script = {false, false, true};
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_EQ(fakes.probe->attempts(), 3);
    EXPECT_THAT(fakes.clock->sleeps(),
                ElementsAre(std::chrono::milliseconds(800), std::chrono::milliseconds(500),
                            std::chrono::milliseconds(500)));

    // A second platform keeps the attempt and sleep counts separate from those of the connect
    // above.
    FakeTunnelPlatform failing;
    failing.probe->defaultResult = false;
    TunnelHandler other(failing.platform());
    EXPECT_TRUE(other.handle("connect", ConnectRequest()).isError());
    EXPECT_EQ(failing.probe->attempts(), 8);
    EXPECT_EQ(failing.clock->sleeps().size(), 1u + 8u);
}

// A node field of the wrong type or a null becomes an empty text instead of failing the connect,
// while valid fields beside it are kept. The mode ignores case, and the tun inbound in the written
// file shows that it reached the builder and not just the message.
TEST_F(TunnelHandlerTest, ModeAndNodeFieldsAreReadLeniently) {
    const auto global = call(
        "connect",
        ConnectRequest({{"proxyMode", "GLOBAL"}, {"nodeId", 42}, {"nodeName", EncodableValue()}}));
    ASSERT_TRUE(global.isSuccess());
    EXPECT_EQ(Entry(MapOf(global), "message"), EncodableValue(testing::kGlobalText));
    EXPECT_EQ(Entry(MapOf(global), "nodeId"), EncodableValue(""));
    EXPECT_EQ(Entry(MapOf(global), "nodeName"), EncodableValue(""));
    EXPECT_EQ(Entry(MapOf(global), "regionCode"), EncodableValue("jp"));
    const auto& written =
        fakes.files->files.at(fakes.files->executableDirectory() / "quorvane-sing-box.json");
    EXPECT_NE(written.find("\"type\": \"tun\""), std::string::npos);

    // An unknown mode is accepted and answered with the smart text, although the builder gives it
    // no domain list.
    const auto other = call("connect", ConnectRequest({{"proxyMode", "direct"}}));
    EXPECT_EQ(Entry(MapOf(other), "message"), EncodableValue(testing::kSmartText));
}

// Disconnect does its work even when the handler knows of no connection, because an earlier run
// may have left the proxy switched on. With no core held there is nothing to stop, so the idle
// case logs the settings change alone.
TEST_F(TunnelHandlerTest, DisconnectAlwaysSwitchesOurProxyOffAndStopsTheCore) {
    // Idle, with a proxy of ours left behind by an earlier run.
    fakes.settings->texts["ProxyServer"] = kOurServer;
    fakes.settings->numbers["ProxyEnable"] = 1;
    const auto idle = call("disconnect", EncodableMap{{"nodeId", EncodableValue()}});
    ASSERT_TRUE(idle.isSuccess());
    EXPECT_EQ(idle.value(), call("status").value());
    EXPECT_THAT(sideEffects(), ElementsAre("settings.write ProxyEnable=0",
                                           "settings.notify changed", "settings.notify refresh"));

    connectFirst();
    const auto reply = call("disconnect", EncodableMap{{"nodeId", "node-7"}});
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(Entry(MapOf(reply), "stage"), EncodableValue("disconnected"));
    EXPECT_THAT(sideEffects(),
                ElementsAre("settings.write ProxyEnable=0", "settings.notify changed",
                            "settings.notify refresh", "core.stop 1"));
    EXPECT_FALSE(handler.state().connected);
    EXPECT_EQ(handler.state().core, nullptr);
}

// Disconnect succeeds here without changing anything: the stored server text is not ours, so the
// enable flag stays set.
TEST_F(TunnelHandlerTest, DisconnectLeavesSomeoneElsesProxyAlone) {
    fakes.settings->texts["ProxyServer"] = "proxy.corp.example:3128";
    fakes.settings->numbers["ProxyEnable"] = 1;
    ASSERT_TRUE(call("disconnect").isSuccess());
    EXPECT_THAT(sideEffects(), IsEmpty());
    EXPECT_TRUE(fakes.settings->proxyEnabled());
}

// The stamp is taken after the start wait. From 07:08:09 the first connect ends 0.8 s later, still
// in second 09. With the clock set back the second gets the same id, and the third ends 1.6 s
// after the start, in second 10.
TEST_F(TunnelHandlerTest, SessionIdsDifferOnlyInTheirTimeStamp) {
    const auto start = fakes.clock->now();
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_EQ(handler.state().sessionId, "windows-singbox-2024-05-06T07:08:09Z");
    // Two connects within one second may share an id.
    fakes.clock->set(start);
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_EQ(handler.state().sessionId, "windows-singbox-2024-05-06T07:08:09Z");
    // Each connect waits 800 ms, so the next one lands in the following second.
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_EQ(handler.state().sessionId, "windows-singbox-2024-05-06T07:08:10Z");
}

// Without a connection shutDown does not touch the proxy settings, unlike disconnect. The second
// call after a connection finds the state already idle, so calling it again is harmless.
TEST_F(TunnelHandlerTest, ShutDownStopsAnActiveConnectionOnlyOnce) {
    handler.shutDown();
    EXPECT_THAT(fakes.log->entries(), IsEmpty());

    connectFirst();
    handler.shutDown();
    EXPECT_THAT(sideEffects(),
                ElementsAre("settings.write ProxyEnable=0", "settings.notify changed",
                            "settings.notify refresh", "core.stop 1"));
    fakes.log->clear();
    handler.shutDown();
    EXPECT_THAT(fakes.log->entries(), IsEmpty());
}

// Handles a proxy left on by an earlier run without starting or stopping a core. No mark file
// exists here, so our proxy is taken off instead of being kept as a block.
TEST_F(TunnelHandlerTest, ClearStaleProxyOnlyClearsOurs) {
    fakes.settings->texts["ProxyServer"] = kOurServer;
    fakes.settings->numbers["ProxyEnable"] = 1;
    handler.clearStaleProxy();
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    EXPECT_THAT(fakes.log->entriesStartingWith({"core."}), IsEmpty());
}

// The interruption comes before the connect and still holds during it, as connect does not reset
// it. It takes effect through the probe: the core is started, the probe fails, and the core is
// stopped again like after any failed check.
TEST_F(TunnelHandlerTest, AnInterruptedConnectFailsFastAndStopsItsCore) {
    handler.interrupt();
    const auto reply = call("connect", ConnectRequest());
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.methodError().code, "PROXY_TEST_FAILED");
    EXPECT_TRUE(fakes.probe->interrupted());
    EXPECT_FALSE(fakes.launcher->lastCore()->running());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
}

// Blocking instead of leaking: with blockOnDrop, a lost core leaves our proxy on the dead port.
class BlockOnDropTest : public TunnelHandlerTest {
protected:
    // Arms the setting before connecting, so the connection starts with blocking on. connectFirst
    // then clears the log, and what a test reads there afterwards comes from its own steps.
    void armAndConnect() {
        ASSERT_TRUE(call("setBlockOnDrop", EncodableMap{{"enabled", true}}).isSuccess());
        connectFirst();
    }
    // Asks for more than the enable flag: the proxy that is on must be ours, so a foreign one does
    // not pass for a block.
    bool ourProxyOn() { return OurSystemProxyIsOn(*fakes.settings); }
    bool marked() const { return fakes.files->files.contains(markPath()); }
    // The mark lies in the same directory as the configuration file, so the path is derived from
    // the handler's state.
    std::filesystem::path markPath() const {
        return handler.state().configurationPath.parent_path() / kBlockMarkFileName;
    }
    // The two flags are independent: the first is the setting, the second says whether a block is
    // in force now. Armed without blocked is the normal state of a running connection.
    EncodableValue blockState(bool armed, bool blocked) {
        return EncodableMap{{"blockOnDrop", armed}, {"blocked", blocked}};
    }
};

// The mark is already there while the connection is healthy, so a host that crashes leaves it
// behind. After the loss, status says "disconnected" but must not release the proxy. Disconnect is
// the user's decision: it takes the proxy off and removes the mark, while the setting stays armed
// for the next connect.
TEST_F(BlockOnDropTest, ALostCoreKeepsOurProxyOnUntilTheUserDisconnects) {
    armAndConnect();
    EXPECT_TRUE(marked());
    fakes.launcher->lastCore()->die();
    EXPECT_TRUE(handler.coreExited());
    EXPECT_TRUE(ourProxyOn());
    EXPECT_FALSE(fakes.launcher->lastCore()->running());
    EXPECT_EQ(Entry(MapOf(call("status")), "stage"), EncodableValue("disconnected"));
    EXPECT_TRUE(ourProxyOn());
    EXPECT_EQ(call("blockStatus").value(), blockState(true, true));
    EXPECT_TRUE(marked());

    ASSERT_TRUE(call("disconnect").isSuccess());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    EXPECT_EQ(call("blockStatus").value(), blockState(true, false));
    EXPECT_FALSE(marked());
}

// The loss may be found by a status call before coreExited is called, and both ways have to end in
// the same block.
TEST_F(BlockOnDropTest, AStatusReadThatFindsTheCoreGoneBlocksToo) {
    armAndConnect();
    fakes.launcher->lastCore()->die();
    call("status");
    EXPECT_TRUE(ourProxyOn());
    EXPECT_EQ(call("blockStatus").value(), blockState(true, true));
}

// A failed attempt must not open the network, so the proxy stays on the dead port and the block
// stands. A successful one ends the block because the port is served again, but the mark remains
// as long as the setting is armed and the connection is up.
TEST_F(BlockOnDropTest, AFailedConnectKeepsTheBlockAndASuccessfulOneEndsIt) {
    armAndConnect();
    fakes.launcher->lastCore()->die();
    handler.coreExited();

    fakes.probe->defaultResult = false;
    ASSERT_TRUE(call("connect", ConnectRequest()).isError());
    EXPECT_TRUE(ourProxyOn());
    EXPECT_EQ(call("blockStatus").value(), blockState(true, true));

    fakes.probe->defaultResult = true;
    ASSERT_TRUE(call("connect", ConnectRequest()).isSuccess());
    EXPECT_TRUE(ourProxyOn());
    EXPECT_EQ(call("blockStatus").value(), blockState(true, false));
    EXPECT_TRUE(marked());
}

TEST_F(BlockOnDropTest, TurningTheSettingOffOrQuittingGivesTheNetworkBack) {
    // Both rounds use the same handler, so the second also shows that blocking can be armed again
    // after it was turned off. Quitting comes last because it shuts the handler down.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "setting off");
        armAndConnect();
        fakes.launcher->lastCore()->die();
        handler.coreExited();
        ASSERT_TRUE(ourProxyOn());
        if (quit) {
            handler.shutDown();
        } else {
            EXPECT_EQ(call("setBlockOnDrop", EncodableMap{{"enabled", false}}).value(),
                      blockState(false, false));
        }
        EXPECT_FALSE(fakes.settings->proxyEnabled());
        EXPECT_FALSE(marked());
    }
}

// The log was cleared after the connect, so the missing file entries mean that losing the core
// neither writes nor removes a mark when blocking is off.
TEST_F(BlockOnDropTest, WithoutTheSettingALostCoreTakesTheProxyOffAsBefore) {
    connectFirst();
    fakes.launcher->lastCore()->die();
    EXPECT_TRUE(handler.coreExited());
    EXPECT_FALSE(fakes.settings->proxyEnabled());
    EXPECT_EQ(call("blockStatus").value(), blockState(false, false));
    EXPECT_THAT(fakes.log->entriesStartingWith({"files."}), IsEmpty());
}

// Values are not converted: the text "yes" is refused just like a missing entry, null or a list.
// The setting keeps its former value after a refusal.
TEST_F(BlockOnDropTest, TheSettingNeedsABoolean) {
    for (const EncodableValue& arguments :
         {EncodableValue(), EncodableValue(EncodableMap{}),
          EncodableValue(EncodableMap{{"enabled", "yes"}}), EncodableValue(EncodableList{true})}) {
        const auto reply = call("setBlockOnDrop", arguments);
        ASSERT_TRUE(reply.isError());
        EXPECT_EQ(reply.methodError().code, "INVALID_ARGUMENT");
    }
    EXPECT_EQ(call("blockStatus").value(), blockState(false, false));
}

// What a host that starts after a crash does with the proxy and the mark the crashed one left.
TEST_F(BlockOnDropTest, AStartAfterACrashKeepsOnlyABlockThatIsStillInPlace) {
    // A block is resumed only if three things hold together: the mark exists, the stored server is
    // ours and the proxy is enabled. If one is missing, blocked stays false.
    struct Case {
        const char* name;
        bool mark;
        std::optional<std::string> server;
        std::uint32_t enabled;
        bool blocked;
        bool proxyOnAfter;
    };
    const std::string foreign = "proxy.corp.example:8080";
    // Ours without a mark is a leftover and is switched off. With a mark but the proxy already
    // off, the user has the network back, so it is not blocked again. A foreign proxy stays on,
    // yet the handler does not count it as a block.
    for (const Case& c : {
             Case{"blocking, mark left", true, kOurServer, 1, true, true},
             Case{"ours, no mark", false, kOurServer, 1, false, false},
             Case{"mark, proxy switched off since", true, kOurServer, 0, false, false},
             Case{"mark, someone else's proxy", true, foreign, 1, false, true},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fakes and its own handler, which stands for a newly started
        // process: it knows about the crashed one only through the file and the settings.
        FakeTunnelPlatform platform;
        TunnelHandler starting(platform.platform());
        const auto mark = starting.state().configurationPath.parent_path() / kBlockMarkFileName;
        if (c.mark) {
            platform.files->files[mark] = "1\n";
        }
        platform.settings->texts["ProxyServer"] = *c.server;
        platform.settings->numbers["ProxyEnable"] = c.enabled;

        starting.clearStaleProxy();
        EXPECT_EQ(starting.state().blocked, c.blocked);
        EXPECT_EQ(platform.settings->proxyEnabled(), c.proxyOnAfter);
        // A mark that no longer belongs to a block is deleted, so that it cannot turn a later
        // leftover proxy into a block at the next start.
        EXPECT_EQ(platform.files->files.contains(mark), c.blocked);
    }
}

}  // namespace
}  // namespace quorvane::tunnel
