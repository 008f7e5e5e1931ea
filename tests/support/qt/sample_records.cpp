/*
 * Builds JSON records as the account service would send them. Larger records are composed from
 * smaller ones: a session embeds a user, and a ranked node extends a plain node. Each call returns
 * a fresh value that a test can alter without affecting others.
 */
#include "support/qt/sample_records.h"

namespace quorvane::testing {

namespace {

// The JSON library expects UTF-8 in its strings, which toStdString() produces.
std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

Json userJson(const QString& id, int deviceLimit) {
    return Json{{"id", utf8(id)},
                {"email", "ada@example.com"},
                {"name", "Ada"},
                {"status", "active"},
                {"deviceLimit", deviceLimit},
                {"subscription", Json{{"status", "active"}}}};
}

Json sessionJson(const QString& accessToken, const QString& refreshToken, const Json& user) {
    return Json{
        {"accessToken", utf8(accessToken)}, {"refreshToken", utf8(refreshToken)}, {"user", user}};
}

Json nodeJson(const QString& id, const QString& regionCode, const QString& name) {
    return Json{{"id", utf8(id)},
                {"regionCode", utf8(regionCode)},
                {"name", utf8(name)},
                {"status", "online"},
                {"latencyMs", 42}};
}

Json rankedNodeJson(const QString& id, const QString& regionCode, const QString& name, Json latency,
                    int capacity, const char* health, const char* status, int priority) {
    Json record = nodeJson(id, regionCode, name);
    // Assigning to an existing key replaces the value in place, so latencyMs and status keep their
    // position from nodeJson(), while the new keys follow at the end. A null latency stays in the
    // record as an explicit null.
    record["latencyMs"] = std::move(latency);
    record["capacityScore"] = capacity;
    record["healthStatus"] = health;
    record["status"] = status;
    record["priority"] = priority;
    return record;
}

Json deviceJson(const QString& id, const QString& fingerprint, bool current, bool revoked) {
    Json device{{"id", utf8(id)},
                {"deviceName", "PC " + utf8(id)},
                {"devicePlatform", "windows"},
                {"deviceFingerprint", utf8(fingerprint)},
                {"isCurrentDevice", current}};
    // The key is present only for a revoked device; otherwise it is left out, not set to null.
    if (revoked) {
        device["revokedAt"] = "2025-01-01T00:00:00Z";
    }
    return device;
}

Json planJson(const QString& id) {
    return Json{{"id", utf8(id)}, {"code", "monthly"}, {"name", "Monthly"}};
}

Json announcementJson(const QString& id) {
    return Json{{"id", utf8(id)}, {"title", "Title"}, {"body", "Body"}};
}

}  // namespace quorvane::testing
