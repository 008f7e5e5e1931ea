// How answers and transport failures turn into results and exceptions.
#include <QTcpServer>

#include <functional>
#include <string>

#include "api_client_fixture.h"
#include "core/errors.h"
#include "support/qt/wine.h"

namespace quorvane::core {
namespace {

// The texts are compared whole with ApiException::message(), so a change of wording in the client
// has to be repeated here. All three come without a status code in these tests, even when the
// server did send a status line, as HtmlErrorPage and ErrorBodyStalls show.
const QString kTimedOut = QStringLiteral("请求超时，请检查网络后重试。");
const QString kConnectionFailed = QStringLiteral("网络连接失败，请检查网络后重试。");
const QString kFormatFailure = QStringLiteral("服务器返回格式异常");

// Api, Decoding and Transport each stand for one exception type that the parameterized test
// catches. Decoding is for bodies that parse as JSON but do not hold the expected record, while an
// unusable body is an Api outcome.
enum class Expect { Success, Api, Decoding, Transport };

// The cases fill this aggregate by position, so the order of the fields matters. A case that sets
// a later field must spell out the ones before it, as ChunkedAnswer does with an empty message and
// no status to reach its limit.
struct FailureCase {
    std::string name;
    QByteArray method;
    QByteArray path;
    ScriptedResponse answer;
    // One client operation with its result dropped, so that operations returning different types
    // fit in one table.
    std::function<QCoro::Task<void>(const ApiClient&, AuthSession)> call;
    Expect expect;
    QString message = {};
    // Compared for every ApiException, so leaving it out demands an exception without a status; it
    // does not mean that the status is ignored.
    std::optional<int> status = std::nullopt;
    // Each step's time limit; cases that move many bytes get room for a loaded machine.
    std::chrono::milliseconds limit = std::chrono::milliseconds(300);
};

// GoogleTest finds this through the type's namespace when it prints a parameter. Without it, the
// output would show the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The session is taken by value and so lives in the coroutine's own frame, but the client is held
// by reference and must outlive the task. The test meets this by waiting for the task while its
// client is still in scope.
QCoro::Task<void> callMe(const ApiClient& client, AuthSession session) {
    co_await client.me(std::move(session));
}
QCoro::Task<void> callDevices(const ApiClient& client, AuthSession session) {
    co_await client.devices(std::move(session));
}
// Signing in needs no session; the unnamed parameter only makes the signature fit
// FailureCase::call.
QCoro::Task<void> callLogin(const ApiClient& client, AuthSession) {
    co_await client.login(QStringLiteral("li@example.com"), QStringLiteral("wrong"));
}
QCoro::Task<void> callRevoke(const ApiClient& client, AuthSession session) {
    co_await client.revokeDevice(std::move(session), QStringLiteral("d1"));
}
QCoro::Task<void> callTrial(const ApiClient& client, AuthSession session) {
    co_await client.activateTrial(std::move(session));
}
// The token can be any text, because the scripted answer does not depend on it.
QCoro::Task<void> callProfile(const ApiClient& client, AuthSession session) {
    co_await client.connectProfile(std::move(session), QStringLiteral("t"), std::nullopt);
}
// Uses EXPECT and not ASSERT, because a fatal assertion contains a plain return statement, which a
// coroutine may not have.
QCoro::Task<void> expectNoRecommendation(const ApiClient& client, AuthSession session) {
    const auto node = co_await client.recommendedNode(std::move(session));
    EXPECT_FALSE(node.has_value());
}
// Checks no value, since its case expects the call to throw before there is one.
QCoro::Task<void> callRecommended(const ApiClient& client, AuthSession session) {
    co_await client.recommendedNode(std::move(session));
}

// Sends the body as given under a JSON content type, so text that no Json value could produce,
// such as a truncated object, still arrives labelled as JSON. ScriptedResponse::raw differs in
// that it also takes the status line and headers.
ScriptedResponse raw(int status, QByteArray body) {
    return ScriptedResponse::text(status, std::move(body), "application/json");
}

// Adds only the parameter interface to the shared fixture. TestWithParam would bring in a second
// ::testing::Test base next to the one ApiClientTest already has.
class ApiClientFailures : public ApiClientTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Whichever way the call ends, that branch compares itself with c.expect, so a wrong kind of
// outcome fails with the text of the exception that did arrive. An exception of another type
// escapes the test body and fails the test as well.
TEST_P(ApiClientFailures, ConvertsTheOutcome) {
    const FailureCase& c = GetParam();
    // The case is picked out by its name, so renaming it in the table below without changing this
    // string would lose the skip.
    if (c.name == "ResetWithoutAnswer") {
        QUORVANE_SKIP_UNDER_WINE(
            "under Wine the peer's reset reaches the client as silence, so the exchange ends at "
            "its time limit instead");
    }
    server.on(c.method, c.path, c.answer);
    // Uses the case's own limit for all three steps instead of the fixture client's five seconds,
    // so a case that stalls ends after 300 ms by default.
    const ApiClient quick = clientWithLimits(c.limit);
    try {
        waitForTask(c.call(quick, session));
        // Reached only when nothing was thrown, so it fails each case that expects an exception.
        EXPECT_EQ(c.expect, Expect::Success) << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(c.expect, Expect::Api) << error.what();
        // Message and status are checked in this branch alone; cases that expect Decoding or
        // Transport leave both at their defaults.
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.statusCode(), c.status);
    } catch (const DecodingError& error) {
        EXPECT_EQ(c.expect, Expect::Decoding) << error.what();
    } catch (const TransportError& error) {
        EXPECT_EQ(c.expect, Expect::Transport) << error.what();
    }
}

// A body that is not valid JSON gives the format failure without a status, even under a 500. With
// a JSON or empty body an error status is kept, and an object's message becomes the text: 42 reads
// "42", true reads "true", and null falls back to the text built from the status. Under a 200, a
// wrong outer shape is a format failure for most calls, but a DecodingError for the
// recommendation, as are wrong or missing fields. The cap cases announce 16777217 bytes, one more
// than 16 × 1024 × 1024, which is 1000001 in hexadecimal.
INSTANTIATE_TEST_SUITE_P(
    Answers, ApiClientFailures,
    ::testing::Values(
        FailureCase{"NoContentIsNoRecommendation", "GET", "/api/nodes/recommended",
                    ScriptedResponse::status(204), expectNoRecommendation, Expect::Success},
        FailureCase{"NullIsNoRecommendation", "GET", "/api/nodes/recommended", raw(200, "null"),
                    expectNoRecommendation, Expect::Success},
        FailureCase{"RecommendationMustBeAnObject", "GET", "/api/nodes/recommended",
                    raw(200, "[1]"), callRecommended, Expect::Decoding},
        FailureCase{"NoContentToMe", "GET", "/api/me", ScriptedResponse::status(204), callMe,
                    Expect::Api, kFormatFailure},
        FailureCase{"HtmlErrorPage", "GET", "/api/me",
                    ScriptedResponse::text(500, "<html><body>Oops</body></html>", "text/html"),
                    callMe, Expect::Api, kFormatFailure},
        FailureCase{"ForbiddenEmpty", "GET", "/api/me", ScriptedResponse::status(403), callMe,
                    Expect::Api, QStringLiteral("请求失败（403）"), 403},
        FailureCase{"ForbiddenNumericMessage", "GET", "/api/me",
                    ScriptedResponse::json(403, {{"message", 42}}), callMe, Expect::Api,
                    QStringLiteral("42"), 403},
        FailureCase{"NotFoundMessage", "GET", "/api/me",
                    ScriptedResponse::json(404, {{"message", "User not found"}}), callMe,
                    Expect::Api, QStringLiteral("User not found"), 404},
        FailureCase{"NullMessage", "GET", "/api/me",
                    ScriptedResponse::json(400, {{"message", nullptr}, {"error", "x"}}), callMe,
                    Expect::Api, QStringLiteral("请求失败（400）"), 400},
        FailureCase{"ErrorBodyNotAnObject", "GET", "/api/me", raw(502, R"(["message"])"), callMe,
                    Expect::Api, QStringLiteral("请求失败（502）"), 502},
        FailureCase{"WrongPasswordOnPost", "POST", "/api/auth/login",
                    ScriptedResponse::json(401, {{"message", "邮箱或密码错误"}}), callLogin,
                    Expect::Api, QStringLiteral("邮箱或密码错误"), 401},
        FailureCase{"ConflictFlagMessage", "POST", "/api/devices/d1/revoke",
                    ScriptedResponse::json(409, {{"message", true}}), callRevoke, Expect::Api,
                    QStringLiteral("true"), 409},
        FailureCase{"ObjectWhereListExpected", "GET", "/api/devices",
                    ScriptedResponse::json(200, Json::object()), callDevices, Expect::Api,
                    kFormatFailure},
        FailureCase{"ListWhereObjectExpected", "GET", "/api/me", raw(200, "[]"), callMe,
                    Expect::Api, kFormatFailure},
        FailureCase{"RevokeAnswerMustBeAnObject", "POST", "/api/devices/d1/revoke",
                    raw(200, "true"), callRevoke, Expect::Api, kFormatFailure},
        FailureCase{"NotJson", "GET", "/api/me", raw(200, "{\"id\":"), callMe, Expect::Api,
                    kFormatFailure},
        FailureCase{"WhitespaceOnly", "GET", "/api/me", raw(200, "  \n"), callMe, Expect::Api,
                    kFormatFailure},
        FailureCase{"MalformedUtf8", "GET", "/api/me",
                    raw(200, "{\"id\":\"u\xff\",\"email\":\"e\"}"), callMe, Expect::Api,
                    kFormatFailure},
        FailureCase{"NestedBeyondReason", "GET", "/api/me",
                    raw(200, QByteArray(100000, '[') + QByteArray(100000, ']')), callMe,
                    Expect::Api, kFormatFailure},
        // A byte-order mark is not JSON, and the JSON parser must not be left to skip it.
        FailureCase{"BodyStartingWithAByteOrderMark", "GET", "/api/me",
                    raw(200, "\xEF\xBB\xBF" + QByteArray::fromStdString(userJson().dump())), callMe,
                    Expect::Api, kFormatFailure},
        // Bodies are held in memory whole, so they have a cap (16 MiB), whether the answer
        // announces its size, announces a chunk past it, or just keeps sending.
        FailureCase{"LengthPastTheCap", "GET", "/api/me",
                    ScriptedResponse::raw("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n{}"),
                    callMe, Expect::Api, kFormatFailure},
        FailureCase{"ChunkPastTheCap", "GET", "/api/me",
                    ScriptedResponse::raw(
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000001\r\n{}"),
                    callMe, Expect::Api, kFormatFailure},
        FailureCase{"BytesPastTheCap", "GET", "/api/me",
                    ScriptedResponse::raw("HTTP/1.1 200 OK\r\n\r\n" +
                                          QByteArray::fromStdString(userJson().dump()) +
                                          QByteArray(16 * 1024 * 1024, ' ')),
                    callMe, Expect::Api, kFormatFailure, std::nullopt, std::chrono::seconds(20)},
        FailureCase{"RecordMissingField", "GET", "/api/me",
                    ScriptedResponse::json(200, {{"id", "u1"}}), callMe, Expect::Decoding},
        FailureCase{"ListElementNotAnObject", "GET", "/api/devices",
                    ScriptedResponse::json(200, Json::array({deviceJson(), 3})), callDevices,
                    Expect::Decoding},
        FailureCase{"TrialWithoutSubscription", "POST", "/api/trial/activate",
                    ScriptedResponse::json(200, {{"subscription", "trial"}}), callTrial,
                    Expect::Decoding},
        FailureCase{"ProfileWithoutNode", "POST", "/api/nodes/connect-profile",
                    ScriptedResponse::json(200, {{"connectionConfig", Json::object()}}),
                    callProfile, Expect::Decoding},
        FailureCase{"ChunkedAnswer",
                    "GET",
                    "/api/me",
                    ScriptedResponse::json(200, userJson()).chunked().inPieces(7, 1ms),
                    callMe,
                    Expect::Success,
                    {},
                    std::nullopt,
                    std::chrono::seconds(5)}),
    [](const auto& info) { return info.param.name; });

// What the client reports depends on how far the exchange got. A connection closed or reset before
// any answer is an ApiException with the connection text, and one cut inside a body of known
// length is a TransportError. Running out of time gives the timeout text whether the head or the
// body is late, and ErrorBodyStalls shows that it wins over a 500. In BodyUntilClose no length was
// announced, so the close is the regular end of the body and the call succeeds.
INSTANTIATE_TEST_SUITE_P(
    Transport, ApiClientFailures,
    ::testing::Values(FailureCase{"NeverAnswers", "GET", "/api/me", ScriptedResponse::neverAnswer(),
                                  callMe, Expect::Api, kTimedOut},
                      FailureCase{"BodyStalls", "GET", "/api/me",
                                  ScriptedResponse::json(200, userJson()).stallAfter(5), callMe,
                                  Expect::Api, kTimedOut},
                      FailureCase{"ErrorBodyStalls", "GET", "/api/me",
                                  ScriptedResponse::json(500, {{"message", "x"}}).stallAfter(3),
                                  callMe, Expect::Api, kTimedOut},
                      FailureCase{"ClosedMidBody", "GET", "/api/me",
                                  ScriptedResponse::json(200, userJson()).closeAfter(5), callMe,
                                  Expect::Transport},
                      FailureCase{"ClosedWithoutAnswer", "GET", "/api/me",
                                  ScriptedResponse::closeWithoutAnswer(), callMe, Expect::Api,
                                  kConnectionFailed},
                      FailureCase{"ResetWithoutAnswer", "GET", "/api/me",
                                  ScriptedResponse::resetWithoutAnswer(), callMe, Expect::Api,
                                  kConnectionFailed},
                      FailureCase{"BodyUntilClose", "GET", "/api/me",
                                  ScriptedResponse::json(200, userJson()).withoutLength(), callMe,
                                  Expect::Success}),
    [](const auto& info) { return info.param.name; });

// Nothing listens on the port, so the attempt is refused at once instead of running into a limit,
// and the message is the connection text and not the timeout one.
TEST_F(ApiClientTest, RefusedPortIsAConnectionFailure) {
    const ApiClient nowhere(
        QStringLiteral("http://127.0.0.1:%1/api").arg(ScriptedHttpServer::unusedPort()));
    try {
        waitForTask(nowhere.me(session));
        // Without this line a call that returned normally would skip the handler and the test
        // would pass without checking anything.
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), kConnectionFailed);
        EXPECT_EQ(error.statusCode(), std::nullopt);
    }
}

// A base that cannot be used for HTTP must be reported as a format failure and not as a network
// problem. The ftp address is a well-formed URL, so the scheme has to be checked as well as the
// syntax. plans() serves here because it needs no session.
TEST_F(ApiClientTest, MalformedUrlIsAFormatFailure) {
    for (const QString& base : {QStringLiteral("not a url"), QStringLiteral("https://exa mple/api"),
                                QStringLiteral(""), QStringLiteral("ftp://127.0.0.1/api")}) {
        const ApiClient broken(base);
        try {
            waitForTask(broken.plans());
            ADD_FAILURE() << base.toStdString();
        } catch (const ApiException& error) {
            // The base is added to the output because all the rounds share these lines.
            EXPECT_EQ(error.message(), kFormatFailure) << base.toStdString();
            EXPECT_EQ(error.statusCode(), std::nullopt);
        }
    }
}

TEST_F(ApiClientTest, TokenCannotSmuggleHeaders) {
    server.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    // Changes a copy, so the fixture's session stays usable for the second call.
    AuthSession forged = session;
    // The line break would end the authorization line and turn the rest of the token into a header
    // named x-admin. The call therefore has to throw before anything is sent.
    forged.accessToken = QStringLiteral("at\r\nx-admin: 1");
    EXPECT_THROW(waitForTask(client.me(forged)), ApiException);
    // Prove nothing reached the server: the next request is the first one it sees.
    waitForTask(client.me(session));
    // Had the forged call been sent as well, the count would be 2.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ApiClientTest, NeverSendsARequestTwice) {
    // A service that drops the connection after reading a sign-in may have acted on it; sending
    // it again would be a request the user never made.
    server.on("POST", "/api/auth/login", ScriptedResponse::closeWithoutAnswer());
    // A reset is a second way to lose the connection, so the rule is checked for both an orderly
    // close and an abrupt one.
    server.on("POST", "/api/devices/register", ScriptedResponse::resetWithoutAnswer());
    try {
        waitForTask(client.login(QStringLiteral("li@example.com"), QStringLiteral("pw")));
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), kConnectionFailed);
    }
    // Checks the type but not the text. Under Wine a reset shows up as silence, as the skip in
    // ConvertsTheOutcome explains, and the exchange then ends at its time limit with another
    // message.
    EXPECT_THROW(waitForTask(client.registerDevice(session, {}, {}, {})), ApiException);
    // One recorded request shows both that the server had read the first attempt and that no
    // second one followed.
    EXPECT_EQ(server.requestsTo("/api/auth/login").size(), 1);
    EXPECT_EQ(server.requestsTo("/api/devices/register").size(), 1);
}

// Each text breaks HTTP at a different point: the protocol name, a status code written with two
// letters O instead of zeros, a header line without a colon, a length that is no number, and a
// chunk size that is not hexadecimal. All of them surface as TransportError, unlike a sound HTTP
// answer with an unusable body, which is an ApiException.
TEST_F(ApiClientTest, AnswersThatAreNotHttpPassThrough) {
    for (const char* garbage :
         {"SSH-2.0-OpenSSH_9.2\r\n\r\n", "HTTP/1.1 2OO OK\r\n\r\n",
          "HTTP/1.1 200 OK\r\nbad header\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
        // Removes the route of the previous round, so that this round's text is the only answer
        // set for the path.
        server.clearRoutes();
        server.on("GET", "/api/me",
                  [garbage](const RecordedRequest&) { return ScriptedResponse::raw(garbage); });
        EXPECT_THROW(waitForTask(client.me(session)), TransportError) << garbage;
    }
}

TEST_F(ApiClientTest, InterimAnswersAreSkipped) {
    // Kept in a variable because the answer below is written by hand and needs the exact
    // Content-Length, here 23 bytes.
    const QByteArray json = R"({"id":"u1","email":"e"})";
    server.on("GET", "/api/me",
              ScriptedResponse::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                    "Content-Length: " +
                                    QByteArray::number(json.size()) + "\r\n\r\n" + json));
    // The id can only come from the second answer; a client that took the 100 for the final one
    // would have no body to decode.
    EXPECT_EQ(waitForTask(client.me(session)).id, QStringLiteral("u1"));
}

TEST_F(ApiClientTest, TimedOutExchangeDropsItsConnection) {
    server.on("GET", "/api/me", ScriptedResponse::neverAnswer());
    const ApiClient quick = clientWithLimits(200ms);
    EXPECT_THROW(waitForTask(quick.me(session)), ApiException);
    // The server never answers, so the connection goes away only if the client closes it when its
    // limit passes.
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

TEST_F(ApiClientTest, EachStepHasItsOwnLimit) {
    // Only the limit of the step that stalls is short; the others would outlast the test.
    server.on("GET", "/api/me", ScriptedResponse::neverAnswer());
    // The head and the start of the body go out before the stall, so the wait for the head is
    // already over and only the body limit can end this call.
    server.on("GET", "/api/subscription",
              ScriptedResponse::json(200, {{"status", "active"}}).stallAfter(2));
    // The three durations are the limits for connecting, for the head of the answer and for its
    // body, in that order.
    const ApiClient headLimited(server.url(QStringLiteral("/api")), 60s, 200ms, 60s);
    const ApiClient bodyLimited(server.url(QStringLiteral("/api")), 60s, 60s, 200ms);
    try {
        // Three seconds lies well above the 200 ms limit and far below the 60 s ones, so a client
        // that applied the wrong limit fails here quickly instead of holding up the run for a
        // minute.
        waitForTask(headLimited.me(session), 3s);
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), kTimedOut);
    }
    try {
        waitForTask(bodyLimited.subscription(session), 3s);
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), kTimedOut);
    }
}

TEST_F(ApiClientTest, AServiceThatNeverCompletesTheConnectionHitsTheConnectLimit) {
    // Takes the connection and never says a word, so the TLS handshake that opening an https
    // connection includes never ends. Only the connect limit is short.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which serverPort() reports below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const ApiClient connectLimited(
        QStringLiteral("https://127.0.0.1:%1/api").arg(silent.serverPort()), 200ms, 60s, 60s);
    try {
        // The 60 s limits would outlast this wait, so the timeout text can only come from the 200
        // ms connect limit. It also shows that the TLS handshake counts as part of connecting.
        waitForTask(connectLimited.me(session), 5s);
        ADD_FAILURE() << "no exception";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.message(), kTimedOut);
        EXPECT_EQ(error.statusCode(), std::nullopt);
    }
}

// Unlike HttpsWithTrustedAuthority, this test does not call trustTestCertificateAuthority(), so
// the client has no reason to accept the server's certificate. The failure must stay a
// TransportError and not become the general connection message.
TEST_F(ApiClientTest, UntrustedCertificatePassesThrough) {
    ScriptedHttpServer tls(ScriptedHttpServer::Mode::Tls);
    tls.on("GET", "/api/me", ScriptedResponse::json(200, userJson()));
    const ApiClient secure(tls.url(QStringLiteral("/api")), 2s, 2s, 2s);
    EXPECT_THROW(waitForTask(secure.me(session)), TransportError);
    // The handshake fails before any HTTP is sent, so the bearer token does not leave the client.
    EXPECT_TRUE(tls.requests().isEmpty());
}

}  // namespace
}  // namespace quorvane::core
