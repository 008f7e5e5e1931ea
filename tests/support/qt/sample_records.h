#pragma once

// Sample answers of the account service, one builder per record, shared by every test that
// needs a plausible record. Each gives the smallest record the client accepts plus the fields
// tests usually look at; a test that cares about another field sets it on the result.

#include <QString>

#include <nlohmann/json.hpp>

namespace quorvane::testing {

using Json = nlohmann::ordered_json;

Json userJson(const QString& id = QStringLiteral("u1"), int deviceLimit = 3);
Json sessionJson(const QString& accessToken = QStringLiteral("A1"),
                 const QString& refreshToken = QStringLiteral("R1"), const Json& user = userJson());
Json nodeJson(const QString& id = QStringLiteral("n1"),
              const QString& regionCode = QStringLiteral("jp"),
              const QString& name = QStringLiteral("Tokyo"));
// A node as the regions page ranks it: latency (a number, or null for none), capacity, health,
// status and priority.
Json rankedNodeJson(const QString& id, const QString& regionCode, const QString& name, Json latency,
                    int capacity, const char* health, const char* status, int priority = 10);
Json deviceJson(const QString& id = QStringLiteral("d1"),
                const QString& fingerprint = QStringLiteral("fp"), bool current = false,
                bool revoked = false);
Json planJson(const QString& id = QStringLiteral("p1"));
Json announcementJson(const QString& id = QStringLiteral("a1"));

}  // namespace quorvane::testing
