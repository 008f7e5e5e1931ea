// What the client sends for each operation, checked on the wire.
#include <functional>
#include <string>

#include "api_client_fixture.h"
#include "support/qt/wine.h"

namespace quorvane::core {
namespace {

// Pairs one client operation with the request it must produce. `call` drops the decoded result,
// since only what the server recorded is compared.
struct RequestCase {
    std::string name;
    std::function<QCoro::Task<void>(const ApiClient&, AuthSession)> call;
    QByteArray method;
    QByteArray path;
    // False means that the authorization header must be absent, not merely that it goes unchecked.
    bool bearer;
    // The exact body text, or nullptr for none.
    const char* body;
};

// Makes GoogleTest print the case name instead of the bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

// Answers every route with a record of the right shape.
void answerEverything(ScriptedHttpServer& server) {
    // The recommendation and the assignment answer with the same shape, a node together with its
    // token.
    const Json assigned{{"node", nodeJson()}, {"assignmentToken", "tok"}};
    // The tokens `a2` and `r2` differ from the fixture's `at` and `rt`, so a test can tell a
    // session decoded from the answer from the one it started with.
    server.on("POST", "/api/auth/login",
              ScriptedResponse::json(200, sessionJson(QStringLiteral("a2"), QStringLiteral("r2"))));
    server.on("POST", "/api/auth/signup",
              ScriptedResponse::json(200, sessionJson(QStringLiteral("a2"), QStringLiteral("r2"))));
    server.on("POST", "/api/auth/refresh",
              ScriptedResponse::json(200, sessionJson(QStringLiteral("a2"), QStringLiteral("r2"))));
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    server.on("GET", "/api/subscription", ScriptedResponse::json(200, {{"status", "active"}}));
    server.on("GET", "/api/devices", ScriptedResponse::json(200, Json::array({deviceJson()})));
    server.on("GET", "/api/plans", ScriptedResponse::json(200, Json::array({planJson()})));
    server.on("GET", "/api/nodes", ScriptedResponse::json(200, Json::array({nodeJson()})));
    server.on("GET", "/api/announcements",
              ScriptedResponse::json(200, Json::array({announcementJson()})));
    server.on("GET", "/api/nodes/recommended", ScriptedResponse::json(200, assigned));
    server.on("POST", "/api/nodes/assign", ScriptedResponse::json(200, assigned));
    // Both keys are needed: ProfileWithoutNode in the failure tests shows that an answer with the
    // configuration alone does not decode.
    server.on(
        "POST", "/api/nodes/connect-profile",
        ScriptedResponse::json(200, {{"connectionConfig", Json::object()}, {"node", nodeJson()}}));
    server.on("POST", "/api/devices/register",
              ScriptedResponse::json(200, {{"device", deviceJson()}}));
    // The route is for the id d1 only, so a test that revokes another device has to add its own.
    // An empty object is enough of an answer here, while a bare `true` is refused in the failure
    // tests.
    server.on("POST", "/api/devices/d1/revoke", ScriptedResponse::json(200, Json::object()));
    server.on("POST", "/api/trial/activate",
              ScriptedResponse::json(200, {{"subscription", {{"status", "trial"}}}}));
    server.on("GET", "/api/releases", ScriptedResponse::json(200, {{"channels", Json::array()}}));
}

// Adapts a callable returning a task of any result type to the single signature that RequestCase
// stores.
template <typename Call>
std::function<QCoro::Task<void>(const ApiClient&, AuthSession)> discard(Call call) {
    // The coroutine reads `call` from the closure and not from its own frame, so the closure must
    // live until the task ends. It does, because it sits in the test parameter and the test waits
    // for the task before returning.
    return [call](const ApiClient& client, AuthSession session) -> QCoro::Task<void> {
        // Awaiting the inner task also passes its exceptions on, so a failed operation fails the
        // test instead of disappearing with the result.
        co_await call(client, std::move(session));
    };
}

class ApiClientRequests : public ApiClientTest,
                          public ::testing::WithParamInterface<RequestCase> {};

// Runs one operation against a server that knows every route, then compares the single recorded
// request field by field. The answers have to decode too, because an exception from the call would
// end the test before the checks.
TEST_P(ApiClientRequests, SendsMethodPathHeadersAndBody) {
    const RequestCase& c = GetParam();
    answerEverything(server);
    waitForTask(c.call(client, session));

    // Fatal on purpose: first() on an empty list is not allowed. The exact count also catches an
    // operation that sends an extra request.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    // Calls in the table leave optional query arguments out, so even `nodes` must go without a
    // query; RefreshQueryOnlyWhenAsked covers the other case.
    EXPECT_FALSE(request.hasQuery);
    // Expected for every operation, including GET requests that have no body.
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "application/json");
    if (c.bearer) {
        // `at` is the access token that signedIn() puts into the fixture's session.
        EXPECT_EQ(request.header("authorization"), "Bearer at");
    } else {
        EXPECT_FALSE(request.hasHeader("authorization"));
    }
    // Where a case passes a fingerprint, it belongs in the JSON body. The header is tested in
    // FingerprintHeaderIsTrimmedAndOmittedWhenBlank.
    EXPECT_FALSE(request.hasHeader("x-device-fingerprint"));
    // Announces that the connection will not be reused, which EveryExchangeUsesItsOwnConnection
    // checks from the server's side.
    EXPECT_EQ(request.header("connection"), "close");
    // The port belongs in the header because it is not the default one for http.
    EXPECT_EQ(request.header("host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    if (c.body != nullptr) {
        // Compares text and not parsed JSON, so the order of the keys and the absence of spaces
        // are part of the expectation.
        EXPECT_EQ(request.bodyText().toStdString(), c.body);
    } else {
        // No body means no bytes at all, which differs from the `{}` that assignNodeNothing
        // expects.
        EXPECT_TRUE(request.body.isEmpty());
    }
}

// The bearer token is absent for signing in, signing up, refreshing, plans and signed-out
// releases; refreshing sends its token in the body instead. revokeDevice and activateTrial are
// POST requests without a body. Each operation appears once for each form of its body or headers
// that matters, so a new operation needs both a row here and a route in answerEverything().
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, ApiClientRequests,
    ::testing::Values(
        RequestCase{"login", discard([](const ApiClient& c, AuthSession) {
                        return c.login(QStringLiteral("li@example.com"), QStringLiteral("pw"));
                    }),
                    "POST", "/api/auth/login", false,
                    R"({"email":"li@example.com","password":"pw"})"},
        RequestCase{"signup", discard([](const ApiClient& c, AuthSession) {
                        return c.signup(QStringLiteral("Li"), QStringLiteral("li@example.com"),
                                        QStringLiteral("pw"));
                    }),
                    "POST", "/api/auth/signup", false,
                    R"({"name":"Li","email":"li@example.com","password":"pw"})"},
        RequestCase{"refresh",
                    discard([](const ApiClient& c, AuthSession s) { return c.refreshSession(s); }),
                    "POST", "/api/auth/refresh", false, R"({"refreshToken":"rt"})"},
        RequestCase{"me", discard([](const ApiClient& c, AuthSession s) { return c.me(s); }), "GET",
                    "/api/me", true, nullptr},
        RequestCase{"subscription",
                    discard([](const ApiClient& c, AuthSession s) { return c.subscription(s); }),
                    "GET", "/api/subscription", true, nullptr},
        RequestCase{"devices",
                    discard([](const ApiClient& c, AuthSession s) { return c.devices(s); }), "GET",
                    "/api/devices", true, nullptr},
        RequestCase{"plans", discard([](const ApiClient& c, AuthSession) { return c.plans(); }),
                    "GET", "/api/plans", false, nullptr},
        RequestCase{"nodes", discard([](const ApiClient& c, AuthSession s) { return c.nodes(s); }),
                    "GET", "/api/nodes", true, nullptr},
        RequestCase{"announcements",
                    discard([](const ApiClient& c, AuthSession s) { return c.announcements(s); }),
                    "GET", "/api/announcements", true, nullptr},
        RequestCase{"recommendedNode",
                    discard([](const ApiClient& c, AuthSession s) { return c.recommendedNode(s); }),
                    "GET", "/api/nodes/recommended", true, nullptr},
        RequestCase{
            "assignNode", discard([](const ApiClient& c, AuthSession s) {
                // The arguments are fingerprint, force flag, node and region, while the body lists
                // node and region first; the expected text fixes the order of the body, not of the
                // call.
                return c.assignNode(s, QStringLiteral("fp"), true, QStringLiteral("n1"),
                                    QStringLiteral("hk"));
            }),
            "POST", "/api/nodes/assign", true,
            R"({"nodeId":"n1","regionCode":"hk","deviceFingerprint":"fp","forceReassign":true})"},
        RequestCase{"assignNodeBare", discard([](const ApiClient& c, AuthSession s) {
                        // An absent fingerprint and a false flag leave their keys out altogether,
                        // so the body holds neither a null nor `"forceReassign":false`.
                        return c.assignNode(s, std::nullopt, false, QStringLiteral("n1"),
                                            QStringLiteral("hk"));
                    }),
                    "POST", "/api/nodes/assign", true, R"({"nodeId":"n1","regionCode":"hk"})"},
        RequestCase{"assignNodeNothing",
                    discard([](const ApiClient& c, AuthSession s) { return c.assignNode(s); }),
                    "POST", "/api/nodes/assign", true, R"({})"},
        RequestCase{"connectProfile", discard([](const ApiClient& c, AuthSession s) {
                        return c.connectProfile(s, QStringLiteral("tok"), QStringLiteral("fp"));
                    }),
                    "POST", "/api/nodes/connect-profile", true,
                    R"({"assignmentToken":"tok","deviceFingerprint":"fp"})"},
        RequestCase{"connectProfileEmptyToken", discard([](const ApiClient& c, AuthSession s) {
                        return c.connectProfile(s, QString(), std::nullopt);
                    }),
                    "POST", "/api/nodes/connect-profile", true, R"({"assignmentToken":""})"},
        RequestCase{
            "registerDevice", discard([](const ApiClient& c, AuthSession s) {
                // The fingerprint is the first argument but the last key in the body.
                return c.registerDevice(s, QStringLiteral("fp"), QStringLiteral("我的电脑"),
                                        QStringLiteral("windows"));
            }),
            "POST", "/api/devices/register", true,
            R"({"deviceName":"我的电脑","devicePlatform":"windows","deviceFingerprint":"fp"})"},
        RequestCase{"revokeDevice", discard([](const ApiClient& c, AuthSession s) {
                        // The id travels in the path and not in a body;
                        // DeviceIdStaysOnePathSegment covers ids that need escaping.
                        return c.revokeDevice(s, QStringLiteral("d1"));
                    }),
                    "POST", "/api/devices/d1/revoke", true, nullptr},
        RequestCase{"activateTrial",
                    discard([](const ApiClient& c, AuthSession s) { return c.activateTrial(s); }),
                    "POST", "/api/trial/activate", true, nullptr},
        RequestCase{"releasesSignedIn",
                    discard([](const ApiClient& c, AuthSession s) { return c.releases(s); }), "GET",
                    "/api/releases", true, nullptr},
        RequestCase{"releasesSignedOut",
                    discard([](const ApiClient& c, AuthSession) { return c.releases(); }), "GET",
                    "/api/releases", false, nullptr}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiClientTest, ChineseDeviceNameTravelsAsUtf8) {
    answerEverything(server);
    waitForTask(client.registerDevice(session, QStringLiteral("fp"), QStringLiteral("李雷的电脑"),
                                      QStringLiteral("windows")));
    const QByteArray body = server.requests().first().body;
    EXPECT_TRUE(body.contains(QStringLiteral("李雷的电脑").toUtf8()));
    EXPECT_EQ(server.requests().first().json()["deviceName"], "李雷的电脑");
}

TEST_F(ApiClientTest, RefreshQueryOnlyWhenAsked) {
    answerEverything(server);
    // Each call is awaited before the next one starts, so the requests are recorded in this order
    // and can be checked by index.
    waitForTask(client.nodes(session, true));
    waitForTask(client.nodes(session));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].path, "/api/nodes");
    // The recorded path and query are separate, so the path checked above stays the same with and
    // without the refresh.
    EXPECT_EQ(server.requests()[0].query, "refresh=true");
    EXPECT_FALSE(server.requests()[1].hasQuery);
}

// Blank covers a missing value, an empty one and one made only of spaces and tabs. In each of
// these the header must be left out, not sent empty.
TEST_F(ApiClientTest, FingerprintHeaderIsTrimmedAndOmittedWhenBlank) {
    answerEverything(server);
    struct Row {
        std::optional<QString> fingerprint;
        // No value means that the header must be absent from the request.
        std::optional<QByteArray> header;
    };
    const QList<Row> rows{
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \t  "), std::nullopt},
        {QStringLiteral("  abc123 "), QByteArray("abc123")},
        {QStringLiteral("abc123"), QByteArray("abc123")},
    };
    for (const Row& row : rows) {
        waitForTask(client.devices(session, row.fingerprint));
        // Takes the last request because the server keeps those of the earlier rounds as well.
        EXPECT_EQ(server.requests().last().header("x-device-fingerprint"), row.header)
            << row.fingerprint.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST_F(ApiClientTest, DecodesTheAnswers) {
    answerEverything(server);
    const AuthSession fresh = waitForTask(client.login(QStringLiteral("e"), QStringLiteral("p")));
    EXPECT_EQ(fresh.accessToken, QStringLiteral("a2"));
    // The name comes from the user record inside the sample session, which shows that the nested
    // profile is decoded along with the tokens.
    EXPECT_EQ(fresh.user.name, QStringLiteral("Ada"));
    EXPECT_EQ(waitForTask(client.devices(session)).first().id, QStringLiteral("d1"));
    EXPECT_EQ(waitForTask(client.recommendedNode(session))->assignmentToken, QStringLiteral("tok"));
    EXPECT_EQ(waitForTask(client.activateTrial(session)).status, QStringLiteral("trial"));
    EXPECT_EQ(waitForTask(client.registerDevice(session, {}, {}, {})).id, QStringLiteral("d1"));

    // A registration answer without a `device` object is the device itself.
    Json flat = deviceJson();
    // The key is present but holds a string, so a client that only looked for the key would try to
    // decode "d9" as a device. The client has to see that it is no object and read the outer
    // record, whose id is d1.
    flat["device"] = "d9";
    // Removes the wrapped answer from answerEverything(), which would otherwise still be set for
    // this path.
    server.clearRoutes();
    server.on("POST", "/api/devices/register", ScriptedResponse::json(200, flat));
    server.on("POST", "/api/devices/register", ScriptedResponse::json(200, deviceJson()));
    EXPECT_EQ(waitForTask(client.registerDevice(session, {}, {}, {})).id, QStringLiteral("d1"));
    EXPECT_EQ(waitForTask(client.registerDevice(session, {}, {}, {})).id, QStringLiteral("d1"));
}

TEST_F(ApiClientTest, DeviceIdStaysOnePathSegment) {
    // The slash and the question mark of the id are expected as %2F and %3F. Unescaped,
    // `../admin?x` would add path segments and start a query, and the request would go to another
    // address than that of a revocation.
    server.on("*", "/api/devices/..%2Fadmin%3Fx/revoke",
              ScriptedResponse::json(200, Json::object()));
    waitForTask(client.revokeDevice(session, QStringLiteral("../admin?x")));
    EXPECT_EQ(server.requests().first().path, "/api/devices/..%2Fadmin%3Fx/revoke");
}

TEST_F(ApiClientTest, SevenCallsRunInParallel) {
    answerEverything(server);
    // Has to come before the first call, or an early answer could finish one exchange before the
    // others have started.
    server.holdAnswers();
    std::vector<QCoro::Task<void>> calls;
    // Gives tasks of different result types one type for the vector. The task is a parameter and
    // so moves into the coroutine's frame, and the lambda captures nothing that could go out of
    // scope. QCoro tasks start running when they are created, so the calls are under way before
    // anything waits for them.
    auto run = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    calls.push_back(run(client.me(session)));
    calls.push_back(run(client.subscription(session)));
    calls.push_back(run(client.devices(session)));
    calls.push_back(run(client.plans()));
    calls.push_back(run(client.nodes(session)));
    calls.push_back(run(client.announcements(session)));
    calls.push_back(run(client.recommendedNode(session)));

    // All seven arrive while none has been answered.
    ASSERT_TRUE(server.waitForRequests(7));
    // One connection for each request shows that no call waits for another or shares its
    // connection.
    EXPECT_EQ(server.acceptedConnectionCount(), 7);
    server.releaseAnswers();
    for (auto& call : calls) {
        // Every call must still finish normally once the answers are released; waiting in the
        // order of the vector is fine because they are all in progress already.
        EXPECT_NO_THROW(waitForTask(std::move(call)));
    }
}

TEST_F(ApiClientTest, EveryExchangeUsesItsOwnConnection) {
    answerEverything(server);
    waitForTask(client.me(session));
    waitForTask(client.me(session));
    // The calls run one after the other, so a client that kept connections open for reuse would
    // show 1 here.
    EXPECT_EQ(server.acceptedConnectionCount(), 2);
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

TEST_F(ApiClientTest, CallOutlivesItsClient) {
    // The delay keeps the answer outstanding while the client is destroyed below; an immediate
    // answer would not test that overlap.
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()).delayed(50ms));
    auto owned = std::make_unique<ApiClient>(server.url(QStringLiteral("/api")));
    QCoro::Task<UserProfile> call = owned->me(session);
    // From here on the running call may use only what it holds itself, such as its own copies of
    // the URL and the limits, and no reference into the client.
    owned.reset();
    EXPECT_EQ(waitForTask(std::move(call)).id, QStringLiteral("u1"));
}

TEST_F(ApiClientTest, HttpsWithTrustedAuthority) {
    QUORVANE_SKIP_UNDER_WINE("the TLS server side of Windows (Schannel) does not serve under Wine; the client side is shown by the installed program against the account service over HTTPS");
    ScriptedHttpServer tls(ScriptedHttpServer::Mode::Tls);
    tls.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    // Set up before the request and kept in a named variable until the test ends, so the trust
    // covers the whole exchange.
    const auto trust = ScriptedHttpServer::trustTestCertificateAuthority();
    const ApiClient secure(tls.url(QStringLiteral("/api")));
    EXPECT_TRUE(tls.origin().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(waitForTask(secure.me(session)).id, QStringLiteral("u1"));
    // The token is sent once the certificate is accepted, the counterpart to
    // UntrustedCertificatePassesThrough, where no request arrives.
    EXPECT_EQ(tls.requests().first().header("authorization"), "Bearer at");
}

}  // namespace
}  // namespace quorvane::core
