// Node list, measurements, recommendation, assignment and connection profiles.

#include "service_fixture.h"

namespace quorvane::testing {
namespace {

constexpr const char* kFingerprint = "quorvane-0123456789abcdef0123456789abcdef";

// Each test starts with one subscribed account whose device is registered, so a refused request
// fails for the reason its test sets up and not for a missing plan or device.
class NodesTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The token has to exist before registerDevice, which registers the device under the
        // account the token belongs to.
        _token = tokenFor("user@example.com");
        subscribe("user@example.com");
        registerDevice(_token, kFingerprint);
    }

    // As the client sends it: with this installation's fingerprint unless the body names one.
    Answer assign(Json body, const std::string& token = "") {
        // The body is taken by value, so the default goes into a copy. A caller can test another
        // device by naming its own fingerprint, but it cannot leave the fingerprint out through
        // this helper; tests that need it missing call post directly.
        if (!body.contains("deviceFingerprint")) {
            body["deviceFingerprint"] = kFingerprint;
        }
        // An empty token stands for the account from SetUp, so this helper cannot send a request
        // without a login.
        return post("/api/nodes/assign", body, token.empty() ? _token : token);
    }

    std::string _token;
};

TEST_F(NodesTest, TheListCarriesWhatTheClientShows) {
    const Answer a = get("/api/nodes", _token);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(a.body.size(), 7u);
    // The set folds nodes that share a region, such as hk-01 and hk-02, so its size counts
    // distinct regions and not nodes.
    std::set<std::string> regions;
    for (const Json& n : a.body) {
        regions.insert(n["regionCode"].get<std::string>());
        for (const char* key : {"id", "regionCode", "name", "status", "healthStatus"}) {
            EXPECT_TRUE(n[key].is_string()) << key;
        }
        EXPECT_TRUE(n["priority"].is_number_integer());
        EXPECT_TRUE(n["capacityScore"].is_number_integer());
        EXPECT_FALSE(n.contains("connectionConfig"));  // only an assignment hands that out
    }
    EXPECT_GE(regions.size(), 5u);
    // kr-01 is already offline in the seeded data. Its latency must be present as null, not as 0
    // or an old reading.
    const auto offline = std::find_if(a.body.begin(), a.body.end(),
                                      [](const Json& n) { return n["id"] == "kr-01"; });
    ASSERT_NE(offline, a.body.end());
    EXPECT_EQ((*offline)["status"], "offline");
    EXPECT_EQ((*offline)["healthStatus"], "offline");
    EXPECT_TRUE((*offline)["latencyMs"].is_null());
}

TEST_F(NodesTest, RefreshMeasuresEveryNodeAgain) {
    // The new reading is planted before the plain request, and zero probe calls then show that
    // listing alone measures nothing.
    _prober->set("jp-01", {"degraded", 321, 88});
    EXPECT_EQ(get("/api/nodes", _token).status, 200);
    EXPECT_EQ(_prober->calls(), 0);

    // Moving the clock on makes lastCheckedAt differ from kStart, so a timestamp left over from
    // the seeding would be noticed.
    advance(kSecond);
    const Answer a = get("/api/nodes?refresh=true", _token);
    ASSERT_EQ(a.status, 200);
    // One call per listed node, which includes the offline kr-01.
    EXPECT_EQ(_prober->calls(), 7);
    const auto jp = std::find_if(a.body.begin(), a.body.end(),
                                 [](const Json& n) { return n["id"] == "jp-01"; });
    EXPECT_EQ((*jp)["healthStatus"], "degraded");
    EXPECT_EQ((*jp)["latencyMs"], 321);
    EXPECT_EQ((*jp)["loadPercent"], 88);
    // The score is what the load leaves of 100: a load of 88 gives 12.
    EXPECT_EQ((*jp)["capacityScore"], 12);
    EXPECT_EQ((*jp)["lastCheckedAt"], svc::isoTime(kStart + kSecond));

    // A value other than true or false is an error; it is not quietly read as false.
    const Answer bad = get("/api/nodes?refresh=yes", _token);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body["message"], "参数 refresh 只能是 true 或 false。");
}

TEST_F(NodesTest, TheRecommendationIsTheBestNodeThenTheLastAssignedOne) {
    const Answer first = get("/api/nodes/recommended", _token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body["node"]["id"], "hk-01");  // lowest latency and load, highest priority
    // A recommendation reserves nothing, so its token is empty until the client asks for an
    // assignment.
    EXPECT_EQ(first.body["assignmentToken"], "");

    // After this assignment jp-01 is recommended although hk-01 still scores better.
    ASSERT_EQ(assign(Json{{"nodeId", "jp-01"}, {"regionCode", "JP"}}).status, 200);
    EXPECT_EQ(get("/api/nodes/recommended", _token).body["node"]["id"], "jp-01");

    // Once nothing is usable there is nothing to recommend: an empty 204.
    for (const char* id : {"hk-01", "hk-02", "jp-01", "sg-01", "us-west-01", "de-01"}) {
        // With kr-01 offline from the start, these six complete the seven nodes. jp-01 is among
        // them, so having been assigned last does not keep an offline node recommended.
        ASSERT_EQ(admin({"node-offline", "--id", id}), 0);
    }
    const Answer none = get("/api/nodes/recommended", _token);
    EXPECT_EQ(none.status, 204);
    EXPECT_TRUE(none.raw.empty());
}

TEST_F(NodesTest, AssignmentKeepsTheAskedNodeUnlessItIsUnusableOrReassignmentIsAsked) {
    // hk-01 would win on score, so getting hk-02 back shows that the client's own choice comes
    // first.
    const Answer kept = assign(
        Json{{"nodeId", "hk-02"}, {"regionCode", "HK"}, {"deviceFingerprint", kFingerprint}});
    ASSERT_EQ(kept.status, 200) << kept.raw;
    EXPECT_EQ(kept.body["node"]["id"], "hk-02");
    EXPECT_FALSE(kept.body["assignmentToken"].get<std::string>().empty());
    EXPECT_EQ(kept.body["assignedAt"], svc::isoTime(kStart));
    // An assignment lasts ten minutes on the test clock, counted from assignedAt.
    EXPECT_EQ(kept.body["assignmentTokenExpiresAt"], svc::isoTime(kStart + 10 * 60 * kSecond));
    EXPECT_EQ(kept.body["reassigned"], false);

    // With forceReassign the named node is the one to get away from, so hk-02 is passed over and
    // its neighbour hk-01 is handed out.
    const Answer moved = assign(Json{{"nodeId", "hk-02"},
                                     {"regionCode", "HK"},
                                     {"deviceFingerprint", kFingerprint},
                                     {"forceReassign", true}});
    ASSERT_EQ(moved.status, 200) << moved.raw;
    EXPECT_EQ(moved.body["node"]["id"], "hk-01");  // another node, same region first
    EXPECT_EQ(moved.body["reassigned"], true);

    // Asking for an offline node is not an error: the answer is still 200, with some other node in
    // it.
    const Answer fromOffline = assign(Json{{"nodeId", "kr-01"}, {"regionCode", "KR"}});
    ASSERT_EQ(fromOffline.status, 200);
    EXPECT_NE(fromOffline.body["node"]["id"], "kr-01");

    const Answer byRegion = assign(Json{{"regionCode", "SG"}});
    EXPECT_EQ(byRegion.body["node"]["id"], "sg-01");
    // The assignment just before went to sg-01, yet an empty wish yields hk-01. Unlike the
    // recommendation, an assignment goes by score here and not by the last node used.
    const Answer anything = assign(Json::object());
    EXPECT_EQ(anything.body["node"]["id"], "hk-01");
}

TEST_F(NodesTest, AssignmentIsRefusedWithAReason) {
    // This account can log in but has neither a subscription nor a registered device. Its case
    // below expects the subscription message, so that check has to answer before the device check.
    const std::string unpaid = tokenFor("unpaid@example.com");
    // An empty token in a case means the subscribed account, because assign fills it in.
    const struct {
        Json body;
        std::string token;
        int status;
        const char* message;
    } cases[] = {
        {Json{{"nodeId", "nowhere-01"}}, "", 404, "所选节点不存在，请刷新节点列表后重试。"},
        {Json{{"nodeId", "hk-01"}, {"deviceFingerprint", "quorvane-unregistered-device"}}, "", 403,
         "当前设备尚未登记或已被移除，请先在设备页登记本机。"},
        {Json{{"nodeId", "hk-01"}, {"forceReassign", "yes"}}, "", 400,
         "字段 forceReassign 必须是 true 或 false。"},
        {Json{{"nodeId", 5}}, "", 400, "字段 nodeId 必须是文本。"},
        {Json{{"nodeId", "hk-01"}}, unpaid, 403,
         "当前账号没有有效的订阅或试用，请先开通后再连接。"},
    };
    for (const auto& c : cases) {
        const Answer a = assign(c.body, c.token);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        EXPECT_EQ(a.body["message"], c.message) << c.body.dump();
    }
    // The trial opens the door.
    ASSERT_EQ(post("/api/trial/activate", Json(), unpaid).status, 200);
    // The same fingerprint is already registered to the first account. Registration is per
    // account, so this one needs its own.
    registerDevice(unpaid, kFingerprint);
    EXPECT_EQ(assign(Json{{"nodeId", "hk-01"}}, unpaid).status, 200);
}

TEST_F(NodesTest, AConnectionProfileFollowsAnAssignment) {
    const Answer assigned = assign(
        Json{{"nodeId", "jp-01"}, {"regionCode", "JP"}, {"deviceFingerprint", kFingerprint}});
    const std::string token = assigned.body["assignmentToken"];
    // The request names no node; the service has to find jp-01 from the assignment token alone.
    const Answer profile =
        post("/api/nodes/connect-profile",
             Json{{"assignmentToken", token}, {"deviceFingerprint", kFingerprint}}, _token);
    ASSERT_EQ(profile.status, 200) << profile.raw;
    EXPECT_EQ(profile.body["node"]["id"], "jp-01");
    EXPECT_EQ(profile.body["issuedAt"], svc::isoTime(kStart));
    const Json& config = profile.body["connectionConfig"];
    // The id is read straight from the store, so the profile is checked against the user's own
    // record and not against another answer of the service.
    const auto user = _store->findUserByEmail("user@example.com");
    EXPECT_EQ(config["uuid"], user->vlessUuid);
    EXPECT_EQ(config["host"], "jp-01.edge.quorvane.example");
    EXPECT_EQ(config["port"], 443);
    EXPECT_EQ(config["encryption"], "none");
    EXPECT_EQ(config["security"], "tls");
    EXPECT_EQ(config["type"], "ws");
    EXPECT_EQ(config["path"], "/ws");
    EXPECT_EQ(config["sni"], "jp-01.edge.quorvane.example");
    EXPECT_EQ(config["fp"], "chrome");
    EXPECT_EQ(config["protocol"], "vlessWs");
    EXPECT_EQ(config["relayMode"], "direct-node");
}

TEST_F(NodesTest, AConnectionProfileIsRefusedForABadAssignment) {
    const std::string other = tokenFor("other@example.com");
    // The second account is subscribed too, so when it presents a token issued to the first one,
    // the refusal comes from the token's owner and not from a missing plan.
    subscribe("other@example.com");
    const std::string bound = assign(Json{{"nodeId", "jp-01"}, {"deviceFingerprint", kFingerprint}})
                                  .body["assignmentToken"];
    // Despite the name this token is tied to a device as well, since assign adds kFingerprint to
    // the body. That is why presenting it with another fingerprint is a mismatch.
    const std::string loose = assign(Json{{"nodeId", "sg-01"}}).body["assignmentToken"];

    // These bodies go through post and not assign, so a fingerprint left out stays out, and each
    // case must name its account's token. Leaving the fingerprint out for a bound token counts as
    // a mismatch.
    const struct {
        Json body;
        std::string token;
        int status;
        const char* message;
    } cases[] = {
        {Json{{"assignmentToken", ""}}, _token, 400, "缺少节点分配凭证，请重新选择节点。"},
        {Json::object(), _token, 400, "缺少节点分配凭证，请重新选择节点。"},
        {Json{{"assignmentToken", "made-up"}}, _token, 403, "节点分配已失效，请重新选择节点。"},
        {Json{{"assignmentToken", bound}}, other, 403, "节点分配已失效，请重新选择节点。"},
        {Json{{"assignmentToken", bound}}, _token, 403,
         "节点分配与当前设备不匹配，请重新选择节点。"},
        {Json{{"assignmentToken", loose}, {"deviceFingerprint", "quorvane-someone-else"}}, _token,
         403, "节点分配与当前设备不匹配，请重新选择节点。"},
    };
    for (const auto& c : cases) {
        const Answer a = post("/api/nodes/connect-profile", c.body, c.token);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        EXPECT_EQ(a.body["message"], c.message) << c.body.dump();
    }

    // Token, account and fingerprint all match here, so 409 can only come from the node. Its state
    // is checked again when the profile is requested, not just at assignment.
    ASSERT_EQ(admin({"node-offline", "--id", "sg-01"}), 0);
    const Answer offline =
        post("/api/nodes/connect-profile",
             Json{{"assignmentToken", loose}, {"deviceFingerprint", kFingerprint}}, _token);
    EXPECT_EQ(offline.status, 409);
    EXPECT_EQ(offline.body["message"], "该节点暂时不可用，请重新选择节点。");

    // The clock lands exactly on the expiry time, so a token is already void at that instant. The
    // bound token is used because its node jp-01 is still online, which leaves expiry as the
    // cause.
    advance(10 * 60 * kSecond);
    const Answer expired =
        post("/api/nodes/connect-profile",
             Json{{"assignmentToken", bound}, {"deviceFingerprint", kFingerprint}}, _token);
    EXPECT_EQ(expired.status, 403);
}

TEST_F(NodesTest, RevokingADeviceEndsItsAssignments) {
    // SetUp registered a single device, so the first entry is the one the assignment is tied to.
    const std::string device = get("/api/devices", _token).body[0]["id"];
    const std::string token = assign(Json{{"nodeId", "jp-01"}, {"deviceFingerprint", kFingerprint}})
                                  .body["assignmentToken"];
    ASSERT_EQ(post("/api/devices/" + device + "/revoke", Json(), _token).status, 200);
    const Answer a =
        post("/api/nodes/connect-profile",
             Json{{"assignmentToken", token}, {"deviceFingerprint", kFingerprint}}, _token);
    EXPECT_EQ(a.status, 403);
}

// Calls the selection directly, without a server, so each rule can be tried on a handful of
// made-up nodes.
TEST(NodeChoice, PrefersTheAskedNodeThenItsRegionThenTheBestScore) {
    // Only latency and status vary; the other fields that could affect a score keep their
    // defaults, so among usable nodes the lowest latency wins.
    const auto node = [](const char* id, const char* region, std::int64_t latency,
                         const char* status = "active") {
        svc::Node n;
        n.id = id;
        n.regionCode = region;
        n.status = status;
        n.healthStatus = std::string(status) == "offline" ? "offline" : "healthy";
        n.latencyMs = latency;
        return n;
    };
    // c1 has the lowest latency of all but is offline, so it would come out on top if usability
    // were ignored.
    const std::vector<svc::Node> nodes = {node("a1", "A", 50), node("a2", "A", 90),
                                          node("b1", "B", 10), node("c1", "C", 5, "offline")};
    // Region outranks score: forced away from a2, the choice is a1 at 50 and not b1 at 10. When
    // the region has no usable node, as with C, or does not exist, as with Z, the best node
    // overall is taken, which is b1.
    const struct {
        std::optional<std::string> id;
        std::optional<std::string> region;
        bool force;
        std::optional<std::string> expected;
    } cases[] = {
        {"a2", "A", false, "a2"},
        {"a2", "A", true, "a1"},
        {"a1", "A", true, "a2"},
        {"c1", "C", false, "b1"},
        {std::nullopt, "A", false, "a1"},
        {std::nullopt, "Z", false, "b1"},
        {std::nullopt, std::nullopt, false, "b1"},
    };
    for (const auto& c : cases) {
        const auto chosen = svc::chooseNode(nodes, c.id, c.region, c.force);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->id, *c.expected) << c.id.value_or("-") << " " << c.region.value_or("-");
    }
    // The only usable node is handed out again rather than refusing a reassignment.
    const std::vector<svc::Node> single = {node("a1", "A", 50), node("c1", "C", 5, "offline")};
    EXPECT_EQ(svc::chooseNode(single, "a1", "A", true)->id, "a1");
    // With no usable node the result is empty, so callers must test it before reading a node.
    EXPECT_FALSE(
        svc::chooseNode({node("c1", "C", 5, "offline")}, std::nullopt, std::nullopt, false));
}

}  // namespace
}  // namespace quorvane::testing
