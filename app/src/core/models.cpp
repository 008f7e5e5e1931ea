/*
 * Decodes JSON into the client's records, writes some of them back, and holds a few rules worked
 * out from their fields. Each fromJson() wraps its object in Fields, which checks types and names
 * the record and key when it throws DecodingError. Nested records are decoded by their own
 * fromJson(), so an error inside one leaves the outermost call and no half-filled record is
 * returned. Fallbacks are mostly the values a new struct starts with, so a default is changed in
 * the struct and not here.
 */
#include "core/models.h"

#include <cmath>
#include <limits>
#include <utility>

namespace quorvane::core {

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string utf8(const QString& value) {
    return value.toStdString();
}

// Being noreturn lets callers end on it without a return value. A UserProfile whose id is a number
// gives "UserProfile.id: expected a string".
[[noreturn]] void fail(const char* record, const char* key, const char* expected) {
    throw DecodingError(
        QStringLiteral("%1.%2: expected %3")
            .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

const Json& requireObject(const Json& json, const char* record) {
    if (!json.is_object()) {
        throw DecodingError(
            QStringLiteral("%1: expected a JSON object").arg(QLatin1String(record)));
    }
    return json;
}

// The value under `key`, or nullptr when the key is missing or holds null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // Points into the caller's JSON, so it is good only while that JSON is alive and unchanged.
    return &*it;
}

// A record's fields are read through one of these so the decoding rules live in one place.
class Fields {
public:
    // The check runs while the members are set up, so a Fields exists only over a JSON object and
    // the readers need not test that again.
    Fields(const Json& json, const char* record)
        : _object(requireObject(json, record)), _record(record) {}

    const Json& object() const { return _object; }

    // Null counts as missing and throws; an empty string is accepted.
    QString requiredText(const char* key) const {
        const Json* value = member(_object, key);
        if (value == nullptr || !value->is_string()) {
            fail(_record, key, "a string");
        }
        return text(value->get_ref<const std::string&>());
    }

    // Three results: no value for missing or null, the text for a string, and an exception for
    // another type.
    std::optional<QString> optionalText(const char* key) const {
        const Json* value = member(_object, key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_string()) {
            fail(_record, key, "a string");
        }
        return text(value->get_ref<const std::string&>());
    }

    // The fallback covers only a missing or null key. An empty string is kept, and a wrong type
    // still throws.
    QString textOr(const char* key, const QString& fallback) const {
        return optionalText(key).value_or(fallback);
    }

    // Numbers are truncated toward zero; a number sent as a string is a wrong type, and so is
    // one that does not fit the field.
    template <typename Int>
    std::optional<Int> optionalInteger(const char* key) const {
        // The JSON library keeps signed, unsigned and floating numbers apart, so each kind has its
        // own range test before the cast. Out of range falls through to the last line instead of
        // wrapping.
        const Json* value = member(_object, key);
        if (value == nullptr) {
            return std::nullopt;
        }
        // is_number_integer() is true for unsigned numbers too, hence the second test; parsed
        // numbers that are not negative are stored as unsigned.
        if (value->is_number_integer() && !value->is_number_unsigned()) {
            const auto number = value->get<std::int64_t>();
            if (number >= std::numeric_limits<Int>::min() &&
                number <= std::numeric_limits<Int>::max()) {
                return static_cast<Int>(number);
            }
        } else if (value->is_number_unsigned()) {
            // Read as unsigned so that a value above the int64 maximum is not turned negative
            // before the test. For a 32-bit int, 2147483647 passes and 2147483648 is refused.
            const auto number = value->get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                return static_cast<Int>(number);
            }
        } else if (value->is_number_float()) {
            // 3.9 becomes 3 and -3.9 becomes -3. For a 32-bit int the upper bound is 2147483648.0,
            // so 2147483647.9 still passes as 2147483647. The bound is the negated minimum, which
            // works for signed types only.
            const double number = std::trunc(value->get<double>());
            // The upper bound is exclusive: max() + 1 is exactly representable, max() may not be.
            if (std::isfinite(number) &&
                number >= static_cast<double>(std::numeric_limits<Int>::min()) &&
                number < -static_cast<double>(std::numeric_limits<Int>::min())) {
                return static_cast<Int>(number);
            }
        } else {
            fail(_record, key, "a number");
        }
        // Reached from the three number branches when the value did not fit; the branch for other
        // types has already thrown.
        fail(_record, key, "a number in range");
    }

    template <typename Int>
    Int integerOr(const char* key, Int fallback) const {
        return optionalInteger<Int>(key).value_or(fallback);
    }

    // Strict about type: 0, 1 and "true" are refused. Callers that keep the optional can tell an
    // absent flag from false.
    std::optional<bool> optionalFlag(const char* key) const {
        const Json* value = member(_object, key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_boolean()) {
            fail(_record, key, "true or false");
        }
        return value->get<bool>();
    }

    bool flagOr(const char* key, bool fallback) const {
        return optionalFlag(key).value_or(fallback);
    }

    // A non-empty ISO 8601 string gives a date; anything else (including text that does not
    // parse) gives none and is never a failure.
    std::optional<DateTime> date(const char* key) const {
        // Unlike the text and number readers, a wrong type is treated as absent here, so a bad
        // date never costs the whole record.
        const Json* value = member(_object, key);
        if (value == nullptr || !value->is_string()) {
            return std::nullopt;
        }
        const auto& raw = value->get_ref<const std::string&>();
        if (raw.empty()) {
            return std::nullopt;
        }
        return DateTime::parseIso8601(text(raw));
    }

    // The member when it is an object, else nullptr (no failure).
    const Json* objectOrNull(const char* key) const {
        // A member of the wrong type looks the same as a missing one to the caller; use
        // requiredObject() where that must be an error.
        const Json* value = member(_object, key);
        return value != nullptr && value->is_object() ? value : nullptr;
    }

    const Json& requiredObject(const char* key) const {
        const Json* value = objectOrNull(key);
        if (value == nullptr) {
            fail(_record, key, "a JSON object");
        }
        return *value;
    }

private:
    // A reference, not a copy: the JSON must outlive this object, as it does in the fromJson()
    // methods, where Fields is a local.
    const Json& _object;
    const char* _record;
};

// No value is written as an explicit null and not left out, so the key set stays the same;
// member() reads that null back as no value.
Json textJson(const std::optional<QString>& value) {
    return value ? Json(utf8(*value)) : Json(nullptr);
}

Json dateJson(const std::optional<DateTime>& value) {
    return value ? Json(utf8(value->toIso8601String())) : Json(nullptr);
}

}  // namespace

// No key is required, so an empty object gives a config of defaults. A key with the wrong type
// still fails the whole config.
NodeConnectionConfig NodeConnectionConfig::fromJson(const Json& json) {
    const Fields f(json, "NodeConnectionConfig");
    NodeConnectionConfig config;
    config.uuid = f.textOr("uuid", config.uuid);
    config.host = f.textOr("host", config.host);
    config.port = f.integerOr("port", config.port);
    config.encryption = f.textOr("encryption", config.encryption);
    config.security = f.textOr("security", config.security);
    config.type = f.textOr("type", config.type);
    config.path = f.textOr("path", config.path);
    config.sni = f.textOr("sni", config.sni);
    config.fp = f.textOr("fp", config.fp);
    config.protocol = f.textOr("protocol", config.protocol);
    config.relayMode = f.textOr("relayMode", config.relayMode);
    return config;
}

Json NodeConnectionConfig::toJson() const {
    Json json = Json::object();
    json["uuid"] = utf8(uuid);
    json["host"] = utf8(host);
    json["port"] = port;
    json["encryption"] = utf8(encryption);
    json["security"] = utf8(security);
    json["type"] = utf8(type);
    json["path"] = utf8(path);
    json["sni"] = utf8(sni);
    json["fp"] = utf8(fp);
    json["protocol"] = utf8(protocol);
    json["relayMode"] = utf8(relayMode);
    return json;
}

// Each field may be absent, but status always has text because it falls back to the struct's
// value.
SubscriptionSummary SubscriptionSummary::fromJson(const Json& json) {
    const Fields f(json, "SubscriptionSummary");
    SubscriptionSummary summary;
    summary.id = f.optionalText("id");
    summary.userId = f.optionalText("userId");
    summary.status = f.textOr("status", summary.status);
    summary.planCode = f.optionalText("planCode");
    summary.startsAt = f.date("startsAt");
    summary.endsAt = f.date("endsAt");
    summary.source = f.optionalText("source");
    summary.message = f.optionalText("message");
    return summary;
}

// A date that could not be parsed was dropped on reading, so it comes out as null here and its
// original text is lost.
Json SubscriptionSummary::toJson() const {
    Json json = Json::object();
    json["id"] = textJson(id);
    json["userId"] = textJson(userId);
    json["status"] = utf8(status);
    json["planCode"] = textJson(planCode);
    json["startsAt"] = dateJson(startsAt);
    json["endsAt"] = dateJson(endsAt);
    json["source"] = textJson(source);
    json["message"] = textJson(message);
    return json;
}

UserProfile UserProfile::fromJson(const Json& json) {
    const Fields f(json, "UserProfile");
    UserProfile user;
    user.id = f.requiredText("id");
    user.email = f.requiredText("email");
    // A blank name falls back to the mailbox part of the address, so every user has a label.
    const std::optional<QString> name = f.optionalText("name");
    // Only the test is trimmed; a name with spaces around it is stored as it came.
    if (name && !name->trimmed().isEmpty()) {
        user.name = *name;
    } else {
        // a@b gives the name "a"; an address without @ is used whole.
        const qsizetype at = user.email.indexOf(QLatin1Char('@'));
        user.name = at < 0 ? user.email : user.email.left(at);
    }
    user.status = f.textOr("status", user.status);
    user.deviceLimit = f.integerOr("deviceLimit", user.deviceLimit);
    user.trialStartedAt = f.date("trialStartedAt");
    user.trialEndsAt = f.date("trialEndsAt");
    // A subscription that is not an object is taken as none, but an object with a field of the
    // wrong type throws and the profile fails with it.
    if (const Json* subscription = f.objectOrNull("subscription")) {
        user.subscription = SubscriptionSummary::fromJson(*subscription);
    }
    return user;
}

Json UserProfile::toJson() const {
    Json json = Json::object();
    json["id"] = utf8(id);
    json["email"] = utf8(email);
    json["name"] = utf8(name);
    json["status"] = utf8(status);
    json["deviceLimit"] = deviceLimit;
    json["trialStartedAt"] = dateJson(trialStartedAt);
    json["trialEndsAt"] = dateJson(trialEndsAt);
    json["subscription"] = subscription ? subscription->toJson() : Json(nullptr);
    return json;
}

// Reads the clock once and leaves the rule to trialActiveAt(), which can be asked about any
// moment.
bool UserProfile::trialActive() const {
    return trialActiveAt(DateTime::now());
}

bool UserProfile::trialActiveAt(const DateTime& now) const {
    // The account and the subscription must both qualify. Without a subscription the answer is no,
    // even if trialEndsAt is still ahead. Letter case in the status does not matter.
    if (status.toLower() != QLatin1String("active") || !subscription) {
        return false;
    }
    const QString subscriptionStatus = subscription->status.toLower();
    // A subscription in the "active" state counts as well as one in "trial".
    if (subscriptionStatus != QLatin1String("trial") &&
        subscriptionStatus != QLatin1String("active")) {
        return false;
    }
    // The subscription's own end wins whenever it is set, even if trialEndsAt is later;
    // trialEndsAt only fills the gap.
    const std::optional<DateTime> end = subscription->endsAt ? subscription->endsAt : trialEndsAt;
    // With neither date there is nothing to compare, and the result is false.
    return end && end->isAfter(now);
}

// Missing tokens decode to empty strings without an error, so whoever uses the session has to test
// for that. A missing user does throw.
AuthSession AuthSession::fromJson(const Json& json) {
    const Fields f(json, "AuthSession");
    AuthSession session;
    session.accessToken = f.textOr("accessToken", QString());
    session.refreshToken = f.textOr("refreshToken", QString());
    session.user = UserProfile::fromJson(f.requiredObject("user"));
    return session;
}

Json AuthSession::toJson() const {
    Json json = Json::object();
    json["accessToken"] = utf8(accessToken);
    json["refreshToken"] = utf8(refreshToken);
    json["user"] = user.toJson();
    return json;
}

// The four texts read first are required, and a missing one fails the record; the rest have
// defaults or may be absent.
NodeRecord NodeRecord::fromJson(const Json& json) {
    const Fields f(json, "NodeRecord");
    NodeRecord node;
    node.id = f.requiredText("id");
    node.regionCode = f.requiredText("regionCode");
    node.name = f.requiredText("name");
    node.status = f.requiredText("status");
    node.priority = f.integerOr("priority", node.priority);
    node.capacityScore = f.integerOr("capacityScore", node.capacityScore);
    node.healthStatus = f.textOr("healthStatus", node.healthStatus);
    // Kept optional so that an unknown latency is not mistaken for 0 ms.
    node.latencyMs = f.optionalInteger<int>("latencyMs");
    if (const Json* config = f.objectOrNull("connectionConfig")) {
        node.connectionConfig = NodeConnectionConfig::fromJson(*config);
    }
    return node;
}

// connectionConfig is not written, so a node saved through this and read back carries no config
// from it.
Json NodeRecord::toJson() const {
    Json json = Json::object();
    json["id"] = utf8(id);
    json["regionCode"] = utf8(regionCode);
    json["name"] = utf8(name);
    json["status"] = utf8(status);
    json["priority"] = priority;
    json["capacityScore"] = capacityScore;
    json["healthStatus"] = utf8(healthStatus);
    json["latencyMs"] = latencyMs ? Json(*latencyMs) : Json(nullptr);
    return json;
}

// The argument replaces the old config outright: passing no value clears it and does not mean
// "keep". The original record is untouched.
NodeRecord NodeRecord::copyWith(std::optional<NodeConnectionConfig> newConnectionConfig) const {
    NodeRecord copy = *this;
    copy.connectionConfig = std::move(newConnectionConfig);
    return copy;
}

AssignedNodeRecord AssignedNodeRecord::fromJson(const Json& json) {
    const Fields f(json, "AssignedNodeRecord");
    AssignedNodeRecord assigned;
    const Json* nested = f.objectOrNull("node");
    // Accepts two shapes: the node under its own key, or its fields lying beside the assignment
    // fields in one object. If "node" is not an object the second shape is assumed, and without an
    // id there the error names NodeRecord.id.
    assigned.node = NodeRecord::fromJson(nested != nullptr ? *nested : f.object());
    assigned.assignmentToken = f.textOr("assignmentToken", QString());
    assigned.assignmentTokenExpiresAt = f.date("assignmentTokenExpiresAt");
    assigned.assignedAt = f.date("assignedAt");
    assigned.lastUsedAt = f.date("lastUsedAt");
    return assigned;
}

NodeConnectionProfile NodeConnectionProfile::fromJson(const Json& json) {
    const Fields f(json, "NodeConnectionProfile");
    NodeConnectionProfile profile;
    // Both objects are required. The config is stored on the profile itself and is not copied into
    // node.connectionConfig.
    profile.connectionConfig = NodeConnectionConfig::fromJson(f.requiredObject("connectionConfig"));
    profile.node = NodeRecord::fromJson(f.requiredObject("node"));
    profile.issuedAt = f.date("issuedAt");
    return profile;
}

PlanRecord PlanRecord::fromJson(const Json& json) {
    const Fields f(json, "PlanRecord");
    PlanRecord plan;
    plan.id = f.requiredText("id");
    plan.code = f.requiredText("code");
    plan.name = f.requiredText("name");
    plan.priceAmount = f.integerOr("priceAmount", plan.priceAmount);
    plan.currency = f.textOr("currency", plan.currency);
    plan.billingInterval = f.textOr("billingInterval", plan.billingInterval);
    plan.deviceLimit = f.integerOr("deviceLimit", plan.deviceLimit);
    plan.trialEnabled = f.flagOr("trialEnabled", plan.trialEnabled);
    // Stays optional so that a plan that says nothing about it differs from one that says false.
    plan.active = f.optionalFlag("active");
    return plan;
}

QString PlanRecord::formattedPrice() const {
    // Whole hundredths, so no binary rounding can creep into the price.
    const std::int64_t amount = priceAmount;
    // The sign is taken off first because integer division would lose it: -5 / 100 is 0, so the
    // minus has to be printed separately.
    const std::int64_t magnitude = amount < 0 ? -amount : amount;
    // 1999 in "usd" gives "USD 19.99" and -5 gives "USD -0.05". The remainder is padded to two
    // digits, so 1905 ends in .05 and not .5.
    return QStringLiteral("%1 %2%3.%4")
        .arg(currency.toUpper(), amount < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

DeviceRecord DeviceRecord::fromJson(const Json& json) {
    const Fields f(json, "DeviceRecord");
    DeviceRecord device;
    device.id = f.requiredText("id");
    device.deviceName = f.requiredText("deviceName");
    device.devicePlatform = f.requiredText("devicePlatform");
    // The masked form wins whenever it is present, even as an empty string, and the plain key is
    // then not read or type-checked at all.
    if (const auto masked = f.optionalText("deviceFingerprintMasked")) {
        device.deviceFingerprint = *masked;
    } else {
        device.deviceFingerprint = f.textOr("deviceFingerprint", QString());
    }
    device.isCurrentDevice = f.flagOr("isCurrentDevice", device.isCurrentDevice);
    device.lastSeenAt = f.date("lastSeenAt");
    device.revokedAt = f.date("revokedAt");
    return device;
}

AnnouncementRecord AnnouncementRecord::fromJson(const Json& json) {
    const Fields f(json, "AnnouncementRecord");
    AnnouncementRecord announcement;
    announcement.id = f.requiredText("id");
    announcement.title = f.requiredText("title");
    announcement.body = f.requiredText("body");
    announcement.publishedAt = f.date("publishedAt");
    announcement.category = f.optionalText("category");
    announcement.priority = f.optionalText("priority");
    announcement.surface = f.optionalText("surface");
    // The three flags stay optional, so the code that reads them decides what an absent flag
    // means.
    announcement.popup = f.optionalFlag("popup");
    announcement.requireAck = f.optionalFlag("requireAck");
    announcement.unread = f.optionalFlag("unread");
    return announcement;
}

ReleaseChannel ReleaseChannel::fromJson(const Json& json) {
    const Fields f(json, "ReleaseChannel");
    ReleaseChannel channel;
    channel.platform = f.textOr("platform", channel.platform);
    channel.artifactName = f.textOr("artifactName", channel.artifactName);
    // Read as 64 bits, since a 32-bit int stops at 2147483647 and a larger file would be refused
    // as out of range.
    channel.sizeBytes = f.integerOr<std::int64_t>("sizeBytes", channel.sizeBytes);
    channel.sha256 = f.textOr("sha256", channel.sha256);
    channel.latestVersion = f.optionalText("latestVersion");
    channel.minimumSupportedVersion = f.optionalText("minimumSupportedVersion");
    channel.forceUpgrade = f.flagOr("forceUpgrade", channel.forceUpgrade);
    channel.rolloutPercent = f.integerOr("rolloutPercent", channel.rolloutPercent);
    channel.rolloutEligible = f.flagOr("rolloutEligible", channel.rolloutEligible);
    channel.downloadPath = f.optionalText("downloadPath");
    channel.downloadUrl = f.optionalText("downloadUrl");
    channel.verifiedAt = f.date("verifiedAt");
    channel.availability = f.optionalText("availability");
    channel.releasePhase = f.optionalText("releasePhase");
    // No default is made up here: 0 would look like a real bucket.
    channel.rolloutBucket = f.optionalInteger<int>("rolloutBucket");
    return channel;
}

ReleaseManifest ReleaseManifest::fromJson(const Json& json) {
    const Fields f(json, "ReleaseManifest");
    ReleaseManifest manifest;
    manifest.generatedAt = f.date("generatedAt");
    // A missing, null or non-array "channels" gives an empty list and not an error.
    if (const Json* channels = member(f.object(), "channels"); channels && channels->is_array()) {
        for (const Json& element : *channels) {
            // Elements that are not objects are skipped. An object with a field of the wrong type
            // is not: its exception ends the whole manifest, including channels already read.
            if (element.is_object()) {
                manifest.channels.append(ReleaseChannel::fromJson(element));
            }
        }
    }
    return manifest;
}

// The match is exact, letter case included. If a platform is listed twice, the first entry wins.
// The result is a copy, so it stays valid after the manifest is gone.
std::optional<ReleaseChannel> ReleaseManifest::channelFor(const QString& platform) const {
    for (const ReleaseChannel& channel : channels) {
        if (channel.platform == platform) {
            return channel;
        }
    }
    return std::nullopt;
}

}  // namespace quorvane::core
