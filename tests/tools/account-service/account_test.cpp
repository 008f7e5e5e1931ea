// The subscription, the trial, and devices with their seats.

#include <thread>

#include "service_fixture.h"

namespace quorvane::testing {
namespace {

using AccountTest = ServiceTest;

// Both are 41 characters: nine for the prefix, then 32 hex digits. They share the prefix but
// differ in the last six characters, so their masked forms differ too.
constexpr const char* kFingerprintA = "quorvane-0123456789abcdef0123456789abcdef";
constexpr const char* kFingerprintB = "quorvane-1111111111111111aaaaaaaaaaaaaaaa";

TEST_F(AccountTest, ANewAccountHasNoSubscriptionButMayStartTheTrialOnce) {
    const std::string token = tokenFor("user@example.com");
    const Answer before = get("/api/subscription", token);
    ASSERT_EQ(before.status, 200);
    EXPECT_EQ(before.body["status"], "inactive");
    EXPECT_TRUE(before.body["id"].is_null());
    EXPECT_TRUE(before.body["endsAt"].is_null());
    EXPECT_EQ(before.body["message"], "当前没有有效订阅，可开启免费试用。");

    const Answer trial = post("/api/trial/activate", Json(), token);
    // ASSERT ends the test here if the activation failed, before the lines below reach into a
    // subscription the answer may not hold.
    ASSERT_EQ(trial.status, 200) << trial.raw;
    const Json& sub = trial.body["subscription"];
    EXPECT_EQ(sub["status"], "trial");
    EXPECT_TRUE(sub["planCode"].is_null());  // the client labels a trial by its missing plan
    EXPECT_EQ(sub["source"], "trial");
    // The test never calls advance, so the service's clock still reads kStart and exact times can
    // be compared: the trial runs from kStart to kStart plus three days.
    EXPECT_EQ(sub["startsAt"], svc::isoTime(kStart));
    EXPECT_EQ(sub["endsAt"], svc::isoTime(kStart + 3 * kDay));
    EXPECT_EQ(trial.body["user"]["trialEndsAt"], svc::isoTime(kStart + 3 * kDay));

    const Answer me = get("/api/me", token);
    EXPECT_EQ(me.body["trialStartedAt"], svc::isoTime(kStart));
    EXPECT_EQ(me.body["subscription"]["status"], "trial");

    // The first trial is still running at this point, yet the refusal names the once-per-account
    // rule.
    const Answer again = post("/api/trial/activate", Json(), token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["message"], "每个账号只能开启一次免费试用。");
}

TEST_F(AccountTest, AnEndedTrialReadsExpiredAndCannotBeRestarted) {
    const Json session = signUp("user@example.com");
    ASSERT_EQ(post("/api/trial/activate", Json(), session["accessToken"]).status, 200);
    // Lands exactly on endsAt, kStart plus three days, which already counts as ended.
    advance(3 * kDay);
    // The access token from sign-up lasts far less than three days, so a new sign-in is needed.
    // The password has to match the one signUp uses by default.
    const std::string token =
        post("/api/auth/login", Json{{"email", "user@example.com"}, {"password", "correct horse"}})
            .body["accessToken"];
    const Answer sub = get("/api/subscription", token);
    EXPECT_EQ(sub.body["status"], "expired");
    EXPECT_EQ(sub.body["message"], "免费试用已结束，请选择套餐继续使用。");
    // The trial stays spent after it ends, although nothing is active now.
    EXPECT_EQ(post("/api/trial/activate", Json(), token).status, 409);
}

TEST_F(AccountTest, APayingAccountNeedsNoTrial) {
    const std::string token = tokenFor("user@example.com");
    subscribe("user@example.com");
    const Answer sub = get("/api/subscription", token);
    EXPECT_EQ(sub.body["status"], "active");
    EXPECT_EQ(sub.body["planCode"], "starter-monthly");
    const Answer trial = post("/api/trial/activate", Json(), token);
    // No trial was ever taken here, so the refusal comes from the running subscription, and its
    // message differs from the one for a spent trial.
    EXPECT_EQ(trial.status, 409);
    EXPECT_EQ(trial.body["message"], "当前订阅仍然有效，无需开启试用。");
}

// The fingerprint identifies the installation within the account: the first call creates the
// device and answers 201, a repeat updates the same record and answers 200.
TEST_F(AccountTest, RegisteringIsIdempotentPerFingerprint) {
    const std::string token = tokenFor("user@example.com");
    // The two leading spaces and the capital W are deliberate. The second call sends the plain
    // forms and must reach the same device, so the padding may not count as part of the
    // fingerprint.
    const Answer first = post("/api/devices/register",
                              Json{{"deviceName", "办公室电脑"},
                                   {"devicePlatform", "Windows"},
                                   {"deviceFingerprint", std::string("  ") + kFingerprintA}},
                              token);
    ASSERT_EQ(first.status, 201) << first.raw;
    const Json& device = first.body["device"];
    EXPECT_EQ(device["deviceName"], "办公室电脑");
    EXPECT_EQ(device["devicePlatform"], "windows");
    // The mask keeps the first six and last six characters of the trimmed value; with the padding
    // left in, two spaces would show at the front.
    EXPECT_EQ(device["deviceFingerprintMasked"], "quorva*****************************abcdef");
    EXPECT_EQ(device["isCurrentDevice"], true);
    EXPECT_TRUE(device["revokedAt"].is_null());
    EXPECT_TRUE(first.body["created"].get<bool>());

    // Moves the clock so that lastSeenAt can show the refresh: it must read kStart plus one
    // second, not the time of the first call.
    advance(kSecond);
    const Answer second = post("/api/devices/register",
                               Json{{"deviceName", "Renamed"},
                                    {"devicePlatform", "windows"},
                                    {"deviceFingerprint", kFingerprintA}},
                               token);
    ASSERT_EQ(second.status, 200) << second.raw;
    EXPECT_EQ(second.body["device"]["id"], device["id"]);
    EXPECT_EQ(second.body["device"]["deviceName"], "Renamed");
    EXPECT_EQ(second.body["device"]["lastSeenAt"], svc::isoTime(kStart + kSecond));
    EXPECT_EQ(get("/api/devices", token).body.size(), 1u);
}

// The limit is three. Active devices go from 3 to 2 with the revocation and back to 3 with
// fingerprint-3, so that fingerprint is refused before the revocation and accepted after it.
TEST_F(AccountTest, SeatsAreCountedOverActiveDevicesOnly) {
    const std::string token = tokenFor("user@example.com");
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(registerDevice(token, "fingerprint-" + std::to_string(i)));
    }
    const Answer full = post("/api/devices/register",
                             Json{{"deviceName", "Fourth"},
                                  {"devicePlatform", "android"},
                                  {"deviceFingerprint", "fingerprint-3"}},
                             token);
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.body["message"], "当前账号设备席位已满（3 台），请先移除一台旧设备。");

    const Answer revoked = post("/api/devices/" + ids[0] + "/revoke", Json(), token);
    ASSERT_EQ(revoked.status, 200) << revoked.raw;
    EXPECT_EQ(revoked.body["device"]["revokedAt"], svc::isoTime(kStart));
    // Revoking twice changes nothing.
    EXPECT_EQ(post("/api/devices/" + ids[0] + "/revoke", Json(), token).body, revoked.body);

    registerDevice(token, "fingerprint-3");
    // A revoked installation that comes back takes a fresh seat, and there is none left.
    EXPECT_EQ(post("/api/devices/register",
                   Json{{"deviceName", "Back"},
                        {"devicePlatform", "windows"},
                        {"deviceFingerprint", "fingerprint-0"}},
                   token)
                  .status,
              409);
    // Four entries for three seats: fingerprint-0 stays listed as revoked beside fingerprints 1, 2
    // and 3, and the two refused attempts added nothing.
    EXPECT_EQ(get("/api/devices", token).body.size(), 4u);
}

TEST_F(AccountTest, TheDeviceListMarksTheCurrentDeviceFromTheHeader) {
    const std::string token = tokenFor("user@example.com");
    registerDevice(token, kFingerprintA, "A");
    const std::string b = registerDevice(token, kFingerprintB, "B");
    ASSERT_EQ(post("/api/devices/" + b + "/revoke", Json(), token).status, 200);

    // Gives one flag per device in list order, which the checks below take to be registration
    // order: index 0 is A, index 1 is the revoked B.
    const auto currentFlags = [&](httplib::Headers headers) {
        std::vector<bool> flags;
        for (const Json& d : get("/api/devices", token, std::move(headers)).body) {
            flags.push_back(d["isCurrentDevice"].get<bool>());
        }
        return flags;
    };
    // Without the header the service cannot tell which installation is asking, so it marks none.
    EXPECT_EQ(currentFlags({}), (std::vector<bool>{false, false}));
    EXPECT_EQ(currentFlags({{"x-device-fingerprint", std::string(" ") + kFingerprintA + " "}}),
              (std::vector<bool>{true, false}));
    // A revoked device is never the current one.
    EXPECT_EQ(currentFlags({{"x-device-fingerprint", kFingerprintB}}),
              (std::vector<bool>{false, false}));

    const Json list = get("/api/devices", token).body;
    // The digits 0123456789 follow the prefix in kFingerprintA, inside the stretch the mask
    // covers, so finding them would mean the mask shows too much.
    for (const Json& d : list) {
        EXPECT_FALSE(d.contains("deviceFingerprint"));
        EXPECT_EQ(d["deviceFingerprintMasked"].get<std::string>().find("0123456789"),
                  std::string::npos);
    }
    EXPECT_FALSE(list[1]["revokedAt"].is_null());
}

TEST_F(AccountTest, ConcurrentRegistrationsNeverOverbookSeats) {
    const std::string token = tokenFor("user@example.com");
    const int port = _host->port();
    const auto registerFrom = [&](const std::string& fingerprint) {
        // Each call makes its own client, so the requests use separate connections and can overlap
        // on the server.
        httplib::Client client("127.0.0.1", port);
        const auto result =
            client.Post("/api/devices/register", {{"Authorization", "Bearer " + token}},
                        Json{{"deviceName", "D"},
                             {"devicePlatform", "windows"},
                             {"deviceFingerprint", fingerprint}}
                            .dump(),
                        "application/json");
        // A failed transport has no status; -1 then turns up as an extra key in the counts and
        // fails the comparison.
        return result ? result->status : -1;
    };
    const auto runAll = [&](const std::vector<std::string>& fingerprints) {
        // Sized up front so that each thread writes its own element: no lock is needed, and
        // nothing reallocates under a running thread.
        std::vector<int> statuses(fingerprints.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < fingerprints.size(); ++i) {
            // The index is captured by value because the loop changes i while threads start. The
            // rest can be captured by reference since the threads are joined before runAll
            // returns.
            threads.emplace_back([&, i] { statuses[i] = registerFrom(fingerprints[i]); });
        }
        // The statuses may be read only after the joins, and destroying a std::thread that is
        // still joinable would terminate the program.
        for (auto& t : threads) {
            t.join();
        }
        std::map<int, int> counts;
        for (int status : statuses) {
            ++counts[status];
        }
        return counts;
    };

    // One installation retrying in parallel takes one seat.
    EXPECT_EQ(runAll(std::vector<std::string>(8, kFingerprintA)),
              (std::map<int, int>{{200, 7}, {201, 1}}));
    // Many installations at once fill exactly the seats that are left.
    std::vector<std::string> many;
    // These fingerprints are new, and kFingerprintA already holds one of the three seats, so two
    // of the eight get 201 and six get 409.
    for (int i = 0; i < 8; ++i) {
        many.push_back("parallel-device-" + std::to_string(i));
    }
    EXPECT_EQ(runAll(many), (std::map<int, int>{{201, 2}, {409, 6}}));
    EXPECT_EQ(get("/api/devices", token).body.size(), 3u);
}

TEST_F(AccountTest, DevicesOfAnotherAccountCannotBeTouched) {
    const std::string owner = tokenFor("owner@example.com");
    const std::string other = tokenFor("other@example.com");
    const std::string id = registerDevice(owner, kFingerprintA);
    // Another account's real id, an unknown id and an id with an encoded space get the same 404,
    // so the answer does not reveal which ids exist. The explicit std::string is needed because
    // the list's element type is deduced and must be the same throughout.
    for (const std::string& path :
         {"/api/devices/" + id + "/revoke", std::string("/api/devices/nope/revoke"),
          std::string("/api/devices/dev%20x/revoke")}) {
        const Answer a = post(path, Json(), other);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_EQ(a.body["message"], "设备不存在或不属于当前账号。") << path;
    }
    // The status alone would not show that the device was left as it was, so the owner reads it
    // back.
    EXPECT_TRUE(get("/api/devices", owner).body[0]["revokedAt"].is_null());
}

TEST_F(AccountTest, RegistrationValidatesItsFields) {
    const std::string token = tokenFor("user@example.com");
    // Each case spoils one field and keeps the other two valid, so the expected message does not
    // depend on the order of the checks. The fifth fingerprint has 22 characters, within 8 to 128,
    // so it fails on its characters; "short", with five, fails on its length.
    const struct {
        Json body;
        const char* message;
    } cases[] = {
        {Json{{"devicePlatform", "windows"}, {"deviceFingerprint", kFingerprintA}},
         "缺少字段 deviceName。"},
        {Json{{"deviceName", "   "},
              {"devicePlatform", "windows"},
              {"deviceFingerprint", kFingerprintA}},
         "字段 deviceName 不能为空。"},
        {Json{{"deviceName", "A"},
              {"devicePlatform", "win dows"},
              {"deviceFingerprint", kFingerprintA}},
         "字段 devicePlatform 只能包含字母、数字和 . _ -"},
        {Json{{"deviceName", "A"}, {"devicePlatform", "windows"}, {"deviceFingerprint", "short"}},
         "字段 deviceFingerprint 长度须在 8 到 128 个字符之间。"},
        {Json{{"deviceName", "A"},
              {"devicePlatform", "windows"},
              {"deviceFingerprint", "quorvane-'; DROP TABLE"}},
         "字段 deviceFingerprint 只能包含字母、数字和 . _ : -"},
        {Json{{"deviceName", "A"}, {"devicePlatform", "windows"}, {"deviceFingerprint", true}},
         "字段 deviceFingerprint 必须是文本。"},
    };
    for (const auto& c : cases) {
        const Answer a = post("/api/devices/register", c.body, token);
        EXPECT_EQ(a.status, 400) << c.body.dump();
        EXPECT_EQ(a.body["message"], c.message) << c.body.dump();
    }
    // A refused registration must not leave a device behind.
    EXPECT_EQ(get("/api/devices", token).body.size(), 0u);
}

}  // namespace
}  // namespace quorvane::testing
