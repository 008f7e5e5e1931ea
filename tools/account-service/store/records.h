#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/clock.h"

// What the store keeps, as plain values. The JSON shape the client reads is made in json_views.
namespace quorvane::account_service {

struct User {
    std::string id;
    std::string email;
    std::string name;
    std::string status;  // "active" or "suspended"
    std::int64_t deviceLimit = 3;
    std::string vlessUuid;
    std::optional<Millis> trialStartedAt;
    std::optional<Millis> trialEndsAt;
    Millis createdAt = 0;
};

struct Subscription {
    std::string id;
    std::string userId;
    std::string status;                   // "trial" or "active" while it runs
    std::optional<std::string> planCode;  // none for a trial
    Millis startsAt = 0;
    Millis endsAt = 0;
    std::string source;  // "trial", "admin", "demo"
};

// The subscription as the client sees it at a given moment.
struct SubscriptionView {
    std::optional<Subscription> record;
    std::string status;  // "trial", "active", "expired" or "inactive"
    std::string message;
};

struct Device {
    std::string id;
    std::string userId;
    std::string fingerprint;
    std::string name;
    std::string platform;
    Millis createdAt = 0;
    std::optional<Millis> lastSeenAt;
    std::optional<Millis> revokedAt;
};

struct Node {
    std::string id;
    std::string regionCode;
    std::string name;
    std::string status;  // "active", "offline" or "maintenance"
    std::int64_t priority = 0;
    std::int64_t baseLatencyMs = 0;
    std::string healthStatus;  // "healthy", "degraded", "down" or "unknown"
    std::optional<std::int64_t> latencyMs;
    std::int64_t loadPercent = 0;
    std::optional<Millis> checkedAt;
    std::string host;
    std::int64_t port = 443;
    std::string path;
    std::string sni;

    std::int64_t capacityScore() const { return loadPercent >= 100 ? 0 : 100 - loadPercent; }
    bool usable() const { return status == "active" && healthStatus != "down"; }
};

struct Assignment {
    std::string userId;
    std::string nodeId;
    std::optional<std::string> deviceFingerprint;
    Millis assignedAt = 0;
    Millis expiresAt = 0;
    std::optional<Millis> lastUsedAt;
};

struct Plan {
    std::string id;
    std::string code;
    std::string name;
    std::int64_t priceAmount = 0;
    std::string currency;
    std::string billingInterval;
    std::int64_t deviceLimit = 3;
    bool trialEnabled = false;
    bool active = true;
};

struct Announcement {
    std::string id;
    std::string title;
    std::string body;
    std::string category;
    std::string priority;
    std::string surface;
    bool popup = false;
    bool requireAck = false;
    Millis publishedAt = 0;
};

struct Release {
    std::string platform;
    std::string latestVersion;
    std::optional<std::string> minimumSupportedVersion;
    bool forceUpgrade = false;
    std::int64_t rolloutPercent = 100;
    std::string releasePhase;
    Millis updatedAt = 0;
};

// A freshly issued pair. The clear tokens exist only in this answer; the store keeps digests.
struct IssuedTokens {
    std::string accessToken;
    std::string refreshToken;
    Millis accessExpiresAt = 0;
};

}  // namespace quorvane::account_service
