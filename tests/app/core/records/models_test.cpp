/*
 * Checks how the model records are decoded from JSON, which defaults they take and what they write
 * back. The rules for single fields sit in one table of rows, each made by failsWith or gives from
 * a small valid base object and a patch that holds only the difference. The tests after the table
 * cover what one row cannot show: key order and round trips, fallbacks between fields, trial
 * periods, prices and whole lists. Decoding failures must surface as DecodingError, so other
 * exception types count as a test failure.
 */
#include "core/models.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors.h"

namespace quorvane::core {
namespace {

Json parse(const std::string& text) {
    return Json::parse(text);
}

// Takes the base by value, so the shared constants below stay as they are. Only top-level keys are
// patched: a nested object in the patch replaces the old one whole and is not merged into it.
Json patched(Json base, const std::string& patch) {
    const Json changes = parse(patch);
    for (const auto& [key, value] : changes.items()) {
        // An object holding $remove deletes the key, while a plain null stores null. Both are
        // needed because a missing key and a null key are separate inputs for the decoder. For
        // example, {"id":{"$remove":true}} leaves a user with no id at all.
        if (value.is_object() && value.contains("$remove")) {
            base.erase(key);
        } else {
            base[key] = value;
        }
    }
    return base;
}

// These bases hold little more than the required fields, so a row that patches one key sees the
// defaults for the optional ones. Adding an optional field here would change what the default
// checks below really test.
const Json kUser = parse(R"({"id":"u1","email":"li.lei@example.com"})");
const Json kNode = parse(R"({"id":"n1","regionCode":"hk","name":"Hong Kong","status":"online"})");
const Json kPlan = parse(R"({"id":"p1","code":"monthly","name":"Monthly"})");
const Json kDevice = parse(R"({"id":"d1","deviceName":"Desk","devicePlatform":"windows"})");
const Json kAnnouncement = parse(R"({"id":"a1","title":"Hello","body":"World"})");

// One row: a record, the input, and either the failure or a check on the decoded value.
struct DecodeCase {
    // Also becomes part of the test name, so it must stay unique after the characters that are not
    // letters or digits have been replaced.
    std::string name;
    // Runs the whole decoding, and for rows made by gives also the check on the result.
    std::function<void()> decode;
    bool fails;
};

// GoogleTest finds this function through the type of its argument. Without it, a failing row would
// be shown as raw bytes, as the struct has no other way to be printed.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, FollowsTheFieldRules) {
    const DecodeCase& c = GetParam();
    if (c.fails) {
        // Only DecodingError satisfies this. A mistyped patch raises the JSON library's own parse
        // error instead, so it fails the row and does not pass for a rejected record.
        EXPECT_THROW(c.decode(), DecodingError);
    } else {
        // The check inside the row reports a wrong value through its own EXPECT, so this line only
        // has to catch a decoder that throws.
        EXPECT_NO_THROW(c.decode());
    }
}

// The lambda captures copies, because the row is run long after the arguments of this call are
// gone. The input is patched only when the row runs.
template <typename Record>
DecodeCase failsWith(const std::string& name, const Json& base, const std::string& patch) {
    return {name, [=] { Record::fromJson(patched(base, patch)); }, true};
}

// Like failsWith, but the record must decode and is then handed to check. Check is a template
// parameter so that each row can pass its own lambda.
template <typename Record, typename Check>
DecodeCase gives(const std::string& name, const Json& base, const std::string& patch, Check check) {
    return {name,
            [=] {
                const Record record = Record::fromJson(patched(base, patch));
                check(record);
            },
            false};
}

const std::string kRemove = R"({"$remove":true})";

// Integers are cut toward zero, so 12.9 gives 12 and -12.9 gives -12, but they must fit their
// field. 4294967296 is 2^32 and too large for priority, while sizeBytes takes 5000000000 and
// refuses 18446744073709551615, which is 2^64-1. An optional nested object of the wrong type is
// read as absent; one that is an object with a bad field fails the whole record.
INSTANTIATE_TEST_SUITE_P(
    Table, Decoding,
    ::testing::Values(
        // Required texts: missing, null or of another type.
        failsWith<UserProfile>("user id missing", kUser, R"({"id":{"$remove":true}})"),
        failsWith<UserProfile>("user email null", kUser, R"({"email":null})"),
        failsWith<UserProfile>("user id number", kUser, R"({"id":7})"),
        failsWith<NodeRecord>("node regionCode missing", kNode,
                              R"({"regionCode":{"$remove":true}})"),
        failsWith<NodeRecord>("node status bool", kNode, R"({"status":true})"),
        failsWith<PlanRecord>("plan id missing", kPlan, R"({"id":{"$remove":true}})"),
        failsWith<PlanRecord>("plan id number", kPlan, R"({"id":1})"),
        failsWith<DeviceRecord>("device platform null", kDevice, R"({"devicePlatform":null})"),
        failsWith<AnnouncementRecord>("announcement id missing", kAnnouncement,
                                      R"({"id":{"$remove":true}})"),
        // Optional texts and flags of another type.
        failsWith<UserProfile>("user status number", kUser, R"({"status":1})"),
        failsWith<UserProfile>("user name number", kUser, R"({"name":5})"),
        failsWith<NodeRecord>("node healthStatus array", kNode, R"({"healthStatus":[]})"),
        failsWith<PlanRecord>("plan trialEnabled string", kPlan, R"({"trialEnabled":"true"})"),
        failsWith<PlanRecord>("plan active number", kPlan, R"({"active":1})"),
        failsWith<AnnouncementRecord>("announcement popup string", kAnnouncement,
                                      R"({"popup":"yes"})"),
        failsWith<AnnouncementRecord>("announcement category number", kAnnouncement,
                                      R"({"category":3})"),
        failsWith<DeviceRecord>("device isCurrentDevice number", kDevice,
                                R"({"isCurrentDevice":1})"),
        failsWith<ReleaseChannel>("channel forceUpgrade string", Json::object(),
                                  R"({"forceUpgrade":"false"})"),
        failsWith<ReleaseChannel>("channel releasePhase number", Json::object(),
                                  R"({"releasePhase":2})"),
        // Integers: numbers only, and they must fit.
        failsWith<UserProfile>("deviceLimit as string", kUser, R"({"deviceLimit":"5"})"),
        failsWith<UserProfile>("deviceLimit as bool", kUser, R"({"deviceLimit":true})"),
        failsWith<NodeRecord>("latency too large", kNode, R"({"latencyMs":1e20})"),
        failsWith<NodeRecord>("priority beyond 32 bits", kNode, R"({"priority":4294967296})"),
        failsWith<ReleaseChannel>("sizeBytes beyond 64 bits", Json::object(),
                                  R"({"sizeBytes":18446744073709551615})"),
        gives<UserProfile>("deviceLimit truncated", kUser, R"({"deviceLimit":12.9})",
                           [](const UserProfile& u) { EXPECT_EQ(u.deviceLimit, 12); }),
        gives<UserProfile>("negative truncated toward zero", kUser, R"({"deviceLimit":-12.9})",
                           [](const UserProfile& u) { EXPECT_EQ(u.deviceLimit, -12); }),
        gives<UserProfile>("deviceLimit null takes default", kUser, R"({"deviceLimit":null})",
                           [](const UserProfile& u) { EXPECT_EQ(u.deviceLimit, 3); }),
        gives<ReleaseChannel>("sizeBytes beyond 32 bits", Json::object(),
                              R"({"sizeBytes":5000000000})",
                              [](const ReleaseChannel& c) { EXPECT_EQ(c.sizeBytes, 5000000000); }),
        // Nested objects.
        failsWith<AuthSession>("session without user", parse(R"({"accessToken":"a"})"), "{}"),
        failsWith<AuthSession>("session user not an object", parse(R"({"user":"u1"})"), "{}"),
        failsWith<AuthSession>("session token number", parse(R"({"user":{}})"),
                               R"({"accessToken":1})"),
        gives<UserProfile>("subscription not an object gives none", kUser,
                           R"({"subscription":"trial"})",
                           [](const UserProfile& u) { EXPECT_FALSE(u.subscription); }),
        failsWith<UserProfile>("bad nested subscription fails the user", kUser,
                               R"({"subscription":{"status":5}})"),
        gives<NodeRecord>("connectionConfig not an object gives none", kNode,
                          R"({"connectionConfig":[1]})",
                          [](const NodeRecord& n) { EXPECT_FALSE(n.connectionConfig); }),
        failsWith<NodeConnectionProfile>("profile without node",
                                         parse(R"({"connectionConfig":{}})"), "{}"),
        failsWith<NodeConnectionProfile>("profile with malformed node",
                                         parse(R"({"connectionConfig":{},"node":{"id":"x"}})"),
                                         "{}"),
        failsWith<NodeConnectionProfile>("profile without config", Json{{"node", kNode}}, "{}"),
        failsWith<NodeConnectionConfig>("config port as string", Json::object(),
                                        R"({"port":"443"})"),
        // Dates never fail.
        gives<UserProfile>("dates of any shape", kUser,
                           R"({"trialStartedAt":12,"trialEndsAt":"not a date"})",
                           [](const UserProfile& u) {
                               // A number and an unreadable text both leave the date empty, where
                               // the same mistakes in a text or integer field would throw.
                               EXPECT_FALSE(u.trialStartedAt);
                               EXPECT_FALSE(u.trialEndsAt);
                           }),
        gives<DeviceRecord>("empty and object dates", kDevice,
                            R"({"lastSeenAt":"","revokedAt":{}})",
                            [](const DeviceRecord& d) {
                                EXPECT_FALSE(d.lastSeenAt);
                                // An unreadable revokedAt counts as no date, so the device is
                                // still active.
                                EXPECT_TRUE(d.isActive());
                            }),
        // Anything but an object.
        DecodeCase{"array as user", [] { UserProfile::fromJson(parse("[]")); }, true},
        DecodeCase{"null as node", [] { NodeRecord::fromJson(Json(nullptr)); }, true},
        DecodeCase{"string as manifest", [] { ReleaseManifest::fromJson(Json("x")); }, true}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "user id missing"
        // becomes user_id_missing. Two names that differ only in punctuation would collide and
        // stop the suite from being registered.
        std::string name;
        for (char c : info.param.name) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold for bytes outside ASCII.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Blank names are detected by ignoring white space, but a name that is kept is not trimmed, so "
// Bob " keeps its spaces. Otherwise the name is the part of the email before the first @, which
// makes a@b@c give a, or the whole email if there is no @.
TEST(UserProfileName, UsesTheNameOrTheMailboxPart) {
    struct Row {
        const char* json;
        const char* name;
    };
    for (const Row& row : {
             Row{R"({"name":"Alice"})", "Alice"},
             Row{R"({"name":"  Bob "})", "  Bob "},
             Row{R"({"name":" \t "})", "li.lei"},
             Row{R"({"name":""})", "li.lei"},
             Row{R"({"name":null})", "li.lei"},
             Row{R"({})", "li.lei"},
             Row{R"({"email":"no-at-sign"})", "no-at-sign"},
             Row{R"({"email":"a@b@c"})", "a"},
             Row{R"({"name":"李雷"})", "李雷"},
         }) {
        EXPECT_EQ(UserProfile::fromJson(patched(kUser, row.json)).name, QString::fromUtf8(row.name))
            << row.json;
    }
}

// The input has its keys in another order, an unknown key and a fractional limit. The output must
// have the fixed order, drop the unknown key, cut 5.7 to 5 and write absent optional fields as
// null. The text is compared as a whole, so a changed key order fails too.
TEST(AuthSessionJson, WritesEveryKeyInOrderAndReadsItBack) {
    const Json input = parse(R"({
        "refreshToken": "r", "accessToken": "a", "extra": 1,
        "user": {"email": "li.lei@example.com", "id": "u1", "deviceLimit": 5.7,
                 "trialEndsAt": "2025-01-31T23:59:59Z",
                 "subscription": {"status": "trial", "endsAt": "2025-02-01T00:00:00.000123Z",
                                  "planCode": "free"}}})");
    const AuthSession session = AuthSession::fromJson(input);
    EXPECT_EQ(
        session.toJson().dump(),
        R"({"accessToken":"a","refreshToken":"r","user":{"id":"u1","email":"li.lei@example.com",)"
        R"("name":"li.lei","status":"active","deviceLimit":5,"trialStartedAt":null,)"
        R"("trialEndsAt":"2025-01-31T23:59:59.000Z","subscription":{"id":null,"userId":null,)"
        R"("status":"trial","planCode":"free","startsAt":null,)"
        R"("endsAt":"2025-02-01T00:00:00.000123Z","source":null,"message":null}}})");
    // The second pass reads what the first one wrote, including its explicit nulls, and must
    // produce the same JSON. It would catch a field that is written in a form its own decoder
    // refuses.
    EXPECT_EQ(AuthSession::fromJson(session.toJson()).toJson(), session.toJson());

    const AuthSession minimal = AuthSession::fromJson(Json{{"user", kUser}});
    // QString treats null and empty as equal, so this proves only that a missing token is empty
    // text and not a failure.
    EXPECT_EQ(minimal.accessToken, QString());
    EXPECT_EQ(minimal.user.toJson().dump(),
              R"({"id":"u1","email":"li.lei@example.com","name":"li.lei","status":"active",)"
              R"("deviceLimit":3,"trialStartedAt":null,"trialEndsAt":null,"subscription":null})");
}

// The connection config is read from the input but left out of the output, so a node that has been
// written and read again no longer has one. Code that needs the config must keep it elsewhere.
TEST(NodeRecordJson, WritesEightKeysAndDropsTheConnectionConfig) {
    const NodeRecord node = NodeRecord::fromJson(
        patched(kNode, R"({"latencyMs":41.6,"connectionConfig":{"host":"hk.example.com"}})"));
    ASSERT_TRUE(node.connectionConfig);
    EXPECT_EQ(node.connectionConfig->host, QStringLiteral("hk.example.com"));
    EXPECT_EQ(node.toJson().dump(),
              R"({"id":"n1","regionCode":"hk","name":"Hong Kong","status":"online",)"
              R"("priority":0,"capacityScore":0,"healthStatus":"unknown","latencyMs":41})");
    EXPECT_FALSE(NodeRecord::fromJson(node.toJson()).connectionConfig);
    // A latency that was never given is written as null, whereas a missing priority becomes 0 in
    // the text above.
    EXPECT_EQ(NodeRecord::fromJson(kNode).toJson()["latencyMs"], Json(nullptr));

    // Passing nullopt clears the config; it does not mean "keep the old one". The source node is
    // untouched.
    const NodeRecord bare = node.copyWith(std::nullopt);
    EXPECT_FALSE(bare.connectionConfig);
    // Equal although only node has a config, because toJson leaves the config out.
    EXPECT_EQ(bare.toJson(), node.toJson());
    NodeConnectionConfig other;
    other.port = 8443;
    EXPECT_EQ(bare.copyWith(other).connectionConfig->port, 8443);
    // Two nodes count as the same even when only one of them carries a config.
    EXPECT_TRUE(bare.isSameNode(node));
}

// Null is treated like a missing key: port becomes 443 and path becomes "/". The same defaults
// fill every key that the input leaves out.
TEST(NodeConnectionConfigJson, DefaultsAndKeyOrder) {
    EXPECT_EQ(
        NodeConnectionConfig::fromJson(parse(R"({"port":null,"path":null})")).toJson().dump(),
        R"({"uuid":"","host":"","port":443,"encryption":"none","security":"","type":"",)"
        R"("path":"/","sni":"","fp":"chrome","protocol":"vlessWs","relayMode":"direct-node"})");
    const auto config = NodeConnectionConfig::fromJson(
        parse(R"({"relayMode":"relay","port":8443.9,"uuid":"u","security":"tls","type":"ws"})"));
    EXPECT_EQ(config.port, 8443);
    // This relies on a JSON type that keeps insertion order. One that sorts its keys would put
    // encryption first.
    EXPECT_EQ(config.toJson().begin().key(), "uuid");
    EXPECT_EQ(config.toJson()["relayMode"], "relay");
}

// The node may sit under its own key or be spread over the record itself. If node is not an
// object, as with "n9", it is ignored and the outer object is read as the node.
TEST(AssignedNodeRecordDecoding, NestedOrFlatNode) {
    const auto nested = AssignedNodeRecord::fromJson(
        Json{{"node", kNode}, {"assignmentToken", "tok"}, {"assignedAt", "2025-01-01T00:00:00Z"}});
    EXPECT_EQ(nested.node.id, QStringLiteral("n1"));
    EXPECT_EQ(nested.assignmentToken, QStringLiteral("tok"));
    EXPECT_TRUE(nested.assignedAt);

    const auto flat = AssignedNodeRecord::fromJson(patched(kNode, R"({"node":"n9"})"));
    EXPECT_EQ(flat.node.id, QStringLiteral("n1"));
    EXPECT_EQ(flat.assignmentToken, QString());

    // With no nested node the outer object is tried, and it lacks the required node fields, so
    // decoding fails.
    EXPECT_THROW(AssignedNodeRecord::fromJson(parse(R"({"assignmentToken":"tok"})")),
                 DecodingError);
}

// The masked value wins whenever it is present, and the plain one is then not even checked, so a 7
// there does no harm. Only a missing or null masked value falls through to the plain one. A masked
// value of the wrong type fails the record, even with a good plain value beside it.
TEST(DeviceRecordDecoding, PrefersTheMaskedFingerprint) {
    struct Row {
        const char* patch;
        const char* fingerprint;  // nullptr: decoding fails
    };
    for (const Row& row : {
             Row{R"({"deviceFingerprintMasked":"ab**","deviceFingerprint":"abcd"})", "ab**"},
             Row{R"({"deviceFingerprint":"abcd"})", "abcd"},
             Row{R"({"deviceFingerprintMasked":null,"deviceFingerprint":"abcd"})", "abcd"},
             Row{R"({})", ""},
             Row{R"({"deviceFingerprintMasked":"ab**","deviceFingerprint":7})", "ab**"},
             Row{R"({"deviceFingerprintMasked":7,"deviceFingerprint":"abcd"})", nullptr},
             Row{R"({"deviceFingerprintMasked":null,"deviceFingerprint":7})", nullptr},
         }) {
        const Json input = patched(kDevice, row.patch);
        if (row.fingerprint == nullptr) {
            EXPECT_THROW(DeviceRecord::fromJson(input), DecodingError) << row.patch;
        } else {
            EXPECT_EQ(DeviceRecord::fromJson(input).deviceFingerprint,
                      QString::fromUtf8(row.fingerprint))
                << row.patch;
        }
    }
    const auto revoked =
        DeviceRecord::fromJson(patched(kDevice, R"({"revokedAt":"2025-01-01T00:00:00Z"})"));
    // A readable revokedAt is enough to make the device inactive.
    EXPECT_FALSE(revoked.isActive());
}

TEST(ReleaseManifestDecoding, KeepsObjectChannelsAndMatchesPlatformExactly) {
    const auto manifest = ReleaseManifest::fromJson(parse(R"({
        "generatedAt": "2025-03-01T10:00:00Z",
        "channels": [3, {"platform": "windows", "latestVersion": "1.0.23",
                         "sizeBytes": 1048576.5, "forceUpgrade": true}, "linux"]})"));
    // The number 3 and the text "linux" are skipped, which leaves one channel. The assertion stops
    // the test early if that rule changes.
    ASSERT_EQ(manifest.channels.size(), 1);
    EXPECT_TRUE(manifest.generatedAt);
    const auto windows = manifest.channelFor(QStringLiteral("windows"));
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->latestVersion, QStringLiteral("1.0.23"));
    EXPECT_EQ(windows->sizeBytes, 1048576);
    EXPECT_TRUE(windows->forceUpgrade);
    // This and the next two values are defaults, since the channel in the input names none of
    // them. A channel that says nothing about its rollout is open to everyone.
    EXPECT_EQ(windows->artifactName, QStringLiteral("unknown"));
    EXPECT_EQ(windows->rolloutPercent, 100);
    EXPECT_TRUE(windows->rolloutEligible);
    // The platform is matched with case, so callers must pass the exact spelling used in the
    // manifest.
    EXPECT_FALSE(manifest.channelFor(QStringLiteral("Windows")));

    const auto twoWindows = ReleaseManifest::fromJson(
        parse(R"({"channels":[{"platform":"windows","sha256":"first"},{"platform":"windows"}]})"));
    // With two channels for one platform the first in the list wins.
    EXPECT_EQ(twoWindows.channelFor(QStringLiteral("windows"))->sha256, QStringLiteral("first"));

    // A channels value that is missing or not an array gives an empty list and not an error.
    for (const char* channels :
         {R"({})", R"({"channels":null})", R"({"channels":{}})", R"({"channels":"windows"})"}) {
        EXPECT_TRUE(ReleaseManifest::fromJson(parse(channels)).channels.isEmpty()) << channels;
    }
    // Skipping applies only to elements that are not objects. An object with a bad field fails the
    // whole manifest.
    EXPECT_THROW(ReleaseManifest::fromJson(parse(R"({"channels":[{"sha256":1}]})")), DecodingError);
}

// The end must lie strictly after now: with now at 12:00:00, an end at 12:00:01 is active and one
// at 12:00:00 is not. The subscription's endsAt goes before trialEndsAt, which is used only if the
// first is absent, so an end in May beats a trial end in July. A missing subscription, a missing
// end or a suspended user all give false, and statuses are compared without case.
TEST(UserProfileTrial, ActiveWhileTheEndLiesAhead) {
    const DateTime now = DateTime::utc(2025, 6, 1, 12);
    struct Row {
        const char* patch;
        bool active;
    };
    for (const Row& row : {
             Row{R"({"status":"Active","subscription":{"status":"TRIAL",)"
                 R"("endsAt":"2025-06-01T12:00:01Z"}})",
                 true},
             Row{R"({"status":"Active","subscription":{"status":"TRIAL",)"
                 R"("endsAt":"2025-06-01T12:00:00Z"}})",
                 false},
             Row{R"({"subscription":{"status":"active"},"trialEndsAt":"2025-07-01T00:00:00Z"})",
                 true},
             Row{R"({"subscription":{"status":"active","endsAt":"2025-05-01T00:00:00Z"},)"
                 R"("trialEndsAt":"2025-07-01T00:00:00Z"})",
                 false},
             Row{R"({"trialEndsAt":"2025-07-01T00:00:00Z"})", false},
             Row{R"({"subscription":{"status":"expired","endsAt":"2025-07-01T00:00:00Z"}})", false},
             Row{R"({"subscription":{"endsAt":"2025-07-01T00:00:00Z"}})", false},
             Row{R"({"status":"suspended","subscription":{"status":"active",)"
                 R"("endsAt":"2025-07-01T00:00:00Z"}})",
                 false},
             Row{R"({"subscription":{"status":"trial"}})", false},
         }) {
        const UserProfile user = UserProfile::fromJson(patched(kUser, row.patch));
        EXPECT_EQ(user.trialActiveAt(now), row.active) << row.patch;
        // trialActive takes the time from the installed clock, so fixing it to the same now must
        // give the same answer as trialActiveAt. The clock lasts for one row only.
        const ScopedClock clock(now);
        EXPECT_EQ(user.trialActive(), row.active) << row.patch;
    }
}

// Amounts count hundredths, so 1999 gives 19.99 and 5 needs a padding zero to give 0.05. The case
// of -5 guards the sign: its whole part is 0, which has no sign of its own, so the minus must be
// written separately. 1999.99 is first cut to 1999, and a missing currency is USD.
TEST(PlanRecordPrice, CurrencyInCapitalsAndTwoDecimals) {
    struct Row {
        const char* patch;
        const char* price;
    };
    for (const Row& row : {
             Row{R"({"priceAmount":1999})", "USD 19.99"},
             Row{R"({"priceAmount":0})", "USD 0.00"},
             Row{R"({"priceAmount":5})", "USD 0.05"},
             Row{R"({"priceAmount":2800,"currency":"cny"})", "CNY 28.00"},
             Row{R"({"priceAmount":100000001,"currency":"Eur"})", "EUR 1000000.01"},
             Row{R"({"priceAmount":-5})", "USD -0.05"},
             Row{R"({"priceAmount":1999.99})", "USD 19.99"},
         }) {
        EXPECT_EQ(PlanRecord::fromJson(patched(kPlan, row.patch)).formattedPrice(),
                  QString::fromUtf8(row.price))
            << row.patch;
    }
    // The base plan has none of the three keys checked here, so these are the values a plan gets
    // by default.
    const PlanRecord plan = PlanRecord::fromJson(kPlan);
    EXPECT_EQ(plan.billingInterval, QStringLiteral("monthly"));
    EXPECT_EQ(plan.deviceLimit, 3);
    EXPECT_FALSE(plan.trialEnabled);
}

TEST(AnnouncementRecordDecoding, ReadsTheShownFields) {
    const auto announcement = AnnouncementRecord::fromJson(patched(
        kAnnouncement,
        R"({"publishedAt":"2025-02-03T04:05:06+08:00","popup":true,"unread":null,"surface":"home"})"));
    EXPECT_EQ(announcement.title, QStringLiteral("Hello"));
    EXPECT_EQ(announcement.body, QStringLiteral("World"));
    // 04:05:06 at +08:00 is 20:05:06 on the day before. The value must also be marked as UTC, as
    // equality of dates includes that flag.
    EXPECT_EQ(announcement.publishedAt, DateTime::utc(2025, 2, 2, 20, 5, 6));
    EXPECT_EQ(announcement.popup, true);
    EXPECT_FALSE(announcement.unread);
}

// Unlike the channels of a manifest, a list decoded here does not skip elements: one that is not
// an object, or lacks required fields, discards the good ones too. A single object in place of the
// array is also refused.
TEST(DecodeList, FailsWholeListOnOneBadElement) {
    EXPECT_EQ(decodeList<NodeRecord>(Json::array({kNode, kNode})).size(), 2);
    EXPECT_THROW(decodeList<NodeRecord>(Json::array({kNode, 3})), DecodingError);
    EXPECT_THROW(decodeList<NodeRecord>(Json::array({kNode, Json{{"id", "x"}}})), DecodingError);
    EXPECT_THROW(decodeList<NodeRecord>(kNode), DecodingError);
}

}  // namespace
}  // namespace quorvane::core
