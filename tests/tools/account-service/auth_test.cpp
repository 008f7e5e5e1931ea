// Accounts, sign-in and the life of access and refresh tokens.

#include "service_fixture.h"

namespace quorvane::testing {
namespace {

using AuthTest = ServiceTest;

TEST_F(AuthTest, SignUpAnswersASessionTheClientCanDecode) {
    // The blank name and the padded, mixed-case address are deliberate: the address must come back
    // trimmed and in lower case, the name empty.
    const Answer a = post(
        "/api/auth/signup",
        Json{{"name", "  "}, {"email", "  New.User@Example.COM "}, {"password", "correct horse"}});
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_FALSE(a.body["accessToken"].get<std::string>().empty());
    EXPECT_FALSE(a.body["refreshToken"].get<std::string>().empty());
    EXPECT_NE(a.body["accessToken"], a.body["refreshToken"]);
    const Json& user = a.body["user"];
    EXPECT_TRUE(user["id"].is_string());
    EXPECT_EQ(user["email"], "new.user@example.com");
    EXPECT_EQ(user["name"], "");  // blank: the client derives the name from the address
    EXPECT_EQ(user["status"], "active");
    EXPECT_EQ(user["deviceLimit"], 3);
    EXPECT_TRUE(user["trialStartedAt"].is_null());
    EXPECT_EQ(user["subscription"]["status"], "inactive");
    EXPECT_EQ(user["subscription"]["userId"], user["id"]);

    // The access token from sign-up works at once, with no separate sign-in.
    const Answer me = get("/api/me", a.body["accessToken"]);
    ASSERT_EQ(me.status, 200) << me.raw;
    EXPECT_EQ(me.body["id"], user["id"]);
}

TEST_F(AuthTest, SignUpRefusesATakenAddressWhateverItsCase) {
    signUp("taken@example.com");
    // The password differs from the first sign-up's, so the refusal rests on the address.
    const Answer again = post("/api/auth/signup",
                              Json{{"email", "TAKEN@example.com"}, {"password", "another secret"}});
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["message"], "该邮箱已注册，请直接登录。");
}

TEST_F(AuthTest, SignUpValidatesEveryField) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"({"email":"a@example.com"})", "缺少字段 password。"},
        {R"({"password":"long enough"})", "缺少字段 email。"},
        {R"({"email":"not-an-address","password":"long enough"})", "邮箱格式不正确。"},
        {R"({"email":"a@example.com","password":"short"})", "密码至少需要 8 个字符。"},
        {R"({"email":42,"password":"long enough"})", "字段 email 必须是文本。"},
        {R"({"email":"a@example.com","password":"long enough","name":7})",
         "字段 name 必须是文本。"},
        {R"({"email":"a@example.com","password":"long enough","name":"a\u0007b"})",
         "字段 name 含有无效字符。"},
        {R"(["a@example.com"])", "请求体必须是 JSON 对象。"},
        {R"({"email":)", "请求体不是有效的 JSON（须为 UTF-8 编码）。"},
        {"{\"email\":\"a\xff@example.com\",\"password\":\"long enough\"}",
         "请求体不是有效的 JSON（须为 UTF-8 编码）。"},
        {"", "请求体不能为空，需要一个 JSON 对象。"},
    };
    for (const auto& c : cases) {
        const Answer a = postRaw("/api/auth/signup", c.body);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_EQ(a.body["message"], c.message) << c.body;
    }
    // One character over the limit of 64, with the other fields valid.
    const Answer longName = post("/api/auth/signup", Json{{"email", "a@example.com"},
                                                          {"password", "long enough"},
                                                          {"name", std::string(65, 'n')}});
    EXPECT_EQ(longName.body["message"], "字段 name 不能超过 64 个字符。");
}

TEST_F(AuthTest, LogInGivesTheSameAnswerForAWrongPasswordAndAnUnknownAddress) {
    signUp("user@example.com", "right password");
    // The address is normalised at sign-in as it is at sign-up, so the leading space and the
    // capitals still find the account.
    const Answer ok = post("/api/auth/login",
                           Json{{"email", " USER@example.com"}, {"password", "right password"}});
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body["user"]["email"], "user@example.com");
    EXPECT_EQ(get("/api/me", ok.body["accessToken"]).status, 200);

    // One request has a known address with a wrong password, the other an unknown address with a
    // password that exists. Equal status and text keep a caller from learning which addresses are
    // registered.
    const Answer wrong = post("/api/auth/login",
                              Json{{"email", "user@example.com"}, {"password", "wrong password"}});
    const Answer unknown = post(
        "/api/auth/login", Json{{"email", "nobody@example.com"}, {"password", "right password"}});
    for (const Answer& a : {wrong, unknown}) {
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.body["message"], "邮箱或密码错误。");
    }
}

TEST_F(AuthTest, BearerTokensAreCheckedOnEveryProtectedRoute) {
    const std::string token = tokenFor("user@example.com");
    // The cases go from no header, through a wrong scheme and an empty token, to a well-formed
    // token that was never issued. The middle two share the format message.
    const struct {
        httplib::Headers headers;
        const char* message;
    } cases[] = {
        {{}, "缺少登录凭证，请先登录。"},
        {{{"Authorization", "Basic dXNlcjpwYXNz"}}, "登录凭证格式无效，请重新登录。"},
        {{{"Authorization", "Bearer "}}, "登录凭证格式无效，请重新登录。"},
        {{{"Authorization", "Bearer not-a-token"}}, "登录凭证无效，请重新登录。"},
    };
    const char* routes[] = {"/api/me",
                            "/api/subscription",
                            "/api/devices",
                            "/api/nodes",
                            "/api/nodes/recommended",
                            "/api/announcements",
                            "/api/announcements/stream"};
    // Seven routes with four cases make 28 requests. The stream route is among them: it must
    // answer 401 like the others instead of opening a stream.
    for (const char* route : routes) {
        for (const auto& c : cases) {
            // The token argument is empty so that the Authorization header comes from the case
            // alone.
            const Answer a = get(route, "", c.headers);
            EXPECT_EQ(a.status, 401) << route;
            EXPECT_EQ(a.body["message"], c.message) << route;
        }
    }
    // The scheme is case-insensitive.
    EXPECT_EQ(get("/api/me", "", {{"Authorization", "bearer " + token}}).status, 200);
}

// Timeline from sign-up: at 15:00 minutes the access token has expired and the refresh replaces
// both tokens, at 15:10 the old refresh token is still accepted, and at 16:10 it is refused and
// the sign-in ends.
TEST_F(AuthTest, AnExpiredAccessTokenIsRefusedAndARefreshRotatesBothTokens) {
    const Json session = signUp("user@example.com");
    // Exactly 15 minutes already counts as expired.
    advance(15 * 60 * kSecond);
    const Answer expired = get("/api/me", session["accessToken"]);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["message"], "登录凭证已过期，请刷新后重试。");

    const Answer refreshed =
        post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
    EXPECT_NE(refreshed.body["accessToken"], session["accessToken"]);
    EXPECT_NE(refreshed.body["refreshToken"], session["refreshToken"]);
    EXPECT_EQ(refreshed.body["user"]["email"], "user@example.com");
    EXPECT_EQ(get("/api/me", refreshed.body["accessToken"]).status, 200);

    // Two requests that both saw the expiry may both refresh with the same token...
    advance(10 * kSecond);
    // Sends the refresh token that was replaced ten seconds earlier, which is still within the
    // period of grace.
    const Answer twin = post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
    ASSERT_EQ(twin.status, 200) << twin.raw;
    EXPECT_EQ(get("/api/me", twin.body["accessToken"]).status, 200);

    // ...but a replaced refresh token used later looks stolen and ends the whole sign-in.
    advance(60 * kSecond);
    const Answer replay =
        post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
    EXPECT_EQ(replay.status, 401);
    EXPECT_EQ(replay.body["message"], "刷新凭证无效或已过期，请重新登录。");
    // This access token is only 70 seconds old, so the 401 comes from the ended sign-in and not
    // from its age. The current refresh token, never used before, is refused for the same reason.
    EXPECT_EQ(get("/api/me", refreshed.body["accessToken"]).status, 401);
    EXPECT_EQ(
        post("/api/auth/refresh", Json{{"refreshToken", refreshed.body["refreshToken"]}}).status,
        401);
}

TEST_F(AuthTest, RefreshRefusesUnknownExpiredAndMalformedTokens) {
    const Json session = signUp("user@example.com");
    EXPECT_EQ(post("/api/auth/refresh", Json{{"refreshToken", "made-up"}}).status, 401);
    // Json::object() sends {}, a valid body, so the complaint is about the missing field: 400 for
    // a malformed request, 401 for a token that is refused.
    const Answer missing = post("/api/auth/refresh", Json::object());
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body["message"], "缺少字段 refreshToken。");
    // Long enough for the refresh token itself to expire; it was never replaced, so age is the
    // reason for the refusal.
    advance(31 * kDay);
    const Answer old = post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(old.body["message"], "刷新凭证无效或已过期，请重新登录。");
}

TEST_F(AuthTest, ADeletedAccountAnswersUserNotFound) {
    const Json session = signUp("gone@example.com");
    std::string output;
    // The admin command returns 0 on success; its output is printed when it does not.
    ASSERT_EQ(admin({"delete-user", "--email", "gone@example.com"}, &output), 0) << output;
    // The clock has not moved, so the tokens are not expired. A missing account gives 404 rather
    // than 401, on the refresh route as well. The three requests are sent before the loop body
    // first runs.
    for (const Answer& a :
         {get("/api/me", session["accessToken"]), get("/api/devices", session["accessToken"]),
          post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}})}) {
        EXPECT_EQ(a.status, 404);
        EXPECT_EQ(a.body["message"], "User not found");
    }
}

TEST_F(AuthTest, TokensAreStoredOnlyAsDigests) {
    const Json session = signUp("user@example.com");
    // The store and the host are released before the database files are read, so the test looks at
    // what they leave on disk.
    _store.reset();
    _host.reset();
    std::ifstream in(_dbFile, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // SQLite's write-ahead log can hold rows that are not yet in the main file, so it is searched
    // too. If it does not exist, the stream fails to open, walBytes stays empty and the searches
    // find nothing.
    std::ifstream wal(_dbFile.string() + "-wal", std::ios::binary);
    const std::string walBytes((std::istreambuf_iterator<char>(wal)),
                               std::istreambuf_iterator<char>());
    for (const char* key : {"accessToken", "refreshToken"}) {
        const std::string token = session[key];
        EXPECT_EQ(bytes.find(token), std::string::npos) << key;
        EXPECT_EQ(walBytes.find(token), std::string::npos) << key;
    }
    // The password signUp uses by default must not appear in plain text either.
    EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
    EXPECT_EQ(walBytes.find("correct horse"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
