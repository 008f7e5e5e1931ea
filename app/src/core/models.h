#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

#include "core/date_time.h"
#include "core/errors.h"

// The records the account service exchanges. They are plain immutable values: built once by
// fromJson (or by aggregate initialisation), copied freely, never changed in place. A decoding
// failure throws DecodingError and produces no partial record.
namespace quorvane::core {

using Json = nlohmann::ordered_json;

struct NodeConnectionConfig {
    QString uuid;
    QString host;
    int port = 443;
    QString encryption = QStringLiteral("none");
    QString security;
    QString type;
    QString path = QStringLiteral("/");
    QString sni;
    QString fp = QStringLiteral("chrome");
    QString protocol = QStringLiteral("vlessWs");
    QString relayMode = QStringLiteral("direct-node");

    static NodeConnectionConfig fromJson(const Json& json);
    Json toJson() const;
};

struct SubscriptionSummary {
    std::optional<QString> id;
    std::optional<QString> userId;
    QString status = QStringLiteral("inactive");
    std::optional<QString> planCode;
    std::optional<DateTime> startsAt;
    std::optional<DateTime> endsAt;
    std::optional<QString> source;
    std::optional<QString> message;

    static SubscriptionSummary fromJson(const Json& json);
    Json toJson() const;
};

struct UserProfile {
    QString id;
    QString email;
    QString name;
    QString status = QStringLiteral("active");
    int deviceLimit = 3;
    std::optional<DateTime> trialStartedAt;
    std::optional<DateTime> trialEndsAt;
    std::optional<SubscriptionSummary> subscription;

    static UserProfile fromJson(const Json& json);
    Json toJson() const;

    // Whether the user may use the service on a trial or paid subscription right now (by the
    // application clock).
    bool trialActive() const;
    bool trialActiveAt(const DateTime& now) const;
};

struct AuthSession {
    QString accessToken;
    QString refreshToken;
    UserProfile user;

    static AuthSession fromJson(const Json& json);
    Json toJson() const;
};

struct NodeRecord {
    QString id;
    QString regionCode;
    QString name;
    QString status;
    int priority = 0;
    int capacityScore = 0;
    QString healthStatus = QStringLiteral("unknown");
    std::optional<int> latencyMs;
    // Not written by toJson: a stored node comes back without its transport parameters.
    std::optional<NodeConnectionConfig> connectionConfig;

    static NodeRecord fromJson(const Json& json);
    Json toJson() const;

    NodeRecord copyWith(std::optional<NodeConnectionConfig> newConnectionConfig) const;

    // Nodes are the same node when their ids are equal; records have no other equality.
    bool isSameNode(const NodeRecord& other) const { return id == other.id; }
};

struct AssignedNodeRecord {
    NodeRecord node;
    QString assignmentToken;
    std::optional<DateTime> assignmentTokenExpiresAt;
    std::optional<DateTime> assignedAt;
    std::optional<DateTime> lastUsedAt;

    // The node is the `node` member when that is an object, otherwise the whole answer.
    static AssignedNodeRecord fromJson(const Json& json);
};

struct NodeConnectionProfile {
    NodeConnectionConfig connectionConfig;
    NodeRecord node;
    std::optional<DateTime> issuedAt;

    static NodeConnectionProfile fromJson(const Json& json);
};

struct PlanRecord {
    QString id;
    QString code;
    QString name;
    // In hundredths of the currency unit.
    int priceAmount = 0;
    QString currency = QStringLiteral("usd");
    QString billingInterval = QStringLiteral("monthly");
    int deviceLimit = 3;
    bool trialEnabled = false;
    std::optional<bool> active;

    static PlanRecord fromJson(const Json& json);

    // "USD 19.99": the currency in upper case and the amount with two decimals.
    QString formattedPrice() const;
};

struct DeviceRecord {
    QString id;
    QString deviceName;
    QString devicePlatform;
    QString deviceFingerprint;
    bool isCurrentDevice = false;
    std::optional<DateTime> lastSeenAt;
    std::optional<DateTime> revokedAt;

    // The masked fingerprint when the service sends one, else the plain one, else "".
    static DeviceRecord fromJson(const Json& json);

    bool isActive() const { return !revokedAt.has_value(); }
};

struct AnnouncementRecord {
    QString id;
    QString title;
    QString body;
    std::optional<DateTime> publishedAt;
    std::optional<QString> category;
    std::optional<QString> priority;
    std::optional<QString> surface;
    std::optional<bool> popup;
    std::optional<bool> requireAck;
    std::optional<bool> unread;

    static AnnouncementRecord fromJson(const Json& json);
};

struct ReleaseChannel {
    QString platform = QStringLiteral("unknown");
    QString artifactName = QStringLiteral("unknown");
    std::int64_t sizeBytes = 0;
    QString sha256;
    std::optional<QString> latestVersion;
    std::optional<QString> minimumSupportedVersion;
    bool forceUpgrade = false;
    int rolloutPercent = 100;
    bool rolloutEligible = true;
    std::optional<QString> downloadPath;
    std::optional<QString> downloadUrl;
    std::optional<DateTime> verifiedAt;
    std::optional<QString> availability;
    std::optional<QString> releasePhase;
    std::optional<int> rolloutBucket;

    static ReleaseChannel fromJson(const Json& json);
};

struct ReleaseManifest {
    std::optional<DateTime> generatedAt;
    QList<ReleaseChannel> channels;

    // Elements of `channels` that are not objects are skipped; a missing or non-array value
    // gives no channels.
    static ReleaseManifest fromJson(const Json& json);

    // The first channel whose platform equals `platform` exactly (case matters).
    std::optional<ReleaseChannel> channelFor(const QString& platform) const;
};

// Everything the home screens show for the signed-in user. Never serialised; replaced whole
// whenever a part changes.
struct DashboardState {
    UserProfile profile;
    SubscriptionSummary subscription;
    QList<DeviceRecord> devices;
    QList<PlanRecord> plans;
    QList<NodeRecord> nodes;
    QList<AnnouncementRecord> announcements;
    std::optional<AssignedNodeRecord> assignedNode;
};

// Decodes a JSON array element by element with T::fromJson; an element that is not an object
// (or a value that is not an array) is a decoding failure of the whole list.
template <typename T>
QList<T> decodeList(const Json& json) {
    if (!json.is_array()) {
        throw DecodingError(QStringLiteral("expected a JSON array"));
    }
    QList<T> result;
    result.reserve(static_cast<qsizetype>(json.size()));
    for (const auto& element : json) {
        result.append(T::fromJson(element));
    }
    return result;
}

}  // namespace quorvane::core
