/*
 * Supplies ready-made node records to the connection tests, so that a case spells out no more than
 * the id, region, latency or absence of a config it depends on.
 */
#pragma once

#include <QString>

#include "core/models.h"

namespace quorvane::core::testing {

inline NodeConnectionConfig sampleConfig() {
    NodeConnectionConfig config;
    config.uuid = QStringLiteral("9f6c1d2e-0000-4000-8000-000000000001");
    config.host = QStringLiteral("edge.example.net");
    config.port = 8443;
    config.security = QStringLiteral("tls");
    config.type = QStringLiteral("ws");
    config.path = QStringLiteral("/ws");
    config.sni = QStringLiteral("edge.example.net");
    return config;
}

// Passing std::nullopt as latencyMs gives a node without a measured latency, and withConfig false
// leaves connectionConfig as NodeRecord makes it. The other fields are the same for each node.
inline NodeRecord node(const QString& id, const QString& regionCode = QStringLiteral("us"),
                       std::optional<int> latencyMs = 42, bool withConfig = true) {
    NodeRecord n;
    n.id = id;
    n.regionCode = regionCode;
    n.name = QStringLiteral("Node ") + id;
    n.status = QStringLiteral("online");
    n.priority = 1;
    n.capacityScore = 80;
    n.healthStatus = QStringLiteral("healthy");
    n.latencyMs = latencyMs;
    if (withConfig) {
        n.connectionConfig = sampleConfig();
    }
    return n;
}

}  // namespace quorvane::core::testing
