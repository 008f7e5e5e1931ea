/*
 * Inline builders that fill node and device records from a few arguments and fixed defaults.
 */
#pragma once

#include <optional>

#include "core/models.h"

// Small records for the screens' rule tables: only the fields the rules read are set.
namespace quorvane::ui::testing {

// Each node gets the same name, so tests have to tell them apart by id.
inline core::NodeRecord nodeWith(const QString& id, std::optional<int> latency,
                                 const QString& region = QStringLiteral("jp")) {
    core::NodeRecord node;
    node.id = id;
    node.name = QStringLiteral("Tokyo");
    node.regionCode = region;
    node.latencyMs = latency;
    return node;
}

// Fingerprint "a" gives id "d-a", so mixing up the two fields shows in a test. Without the revoked
// flag, revokedAt keeps its default.
inline core::DeviceRecord device(const QString& fingerprint, bool current = false,
                                 bool revoked = false) {
    core::DeviceRecord record;
    record.id = QStringLiteral("d-") + fingerprint;
    record.deviceFingerprint = fingerprint;
    record.isCurrentDevice = current;
    if (revoked) {
        record.revokedAt = core::DateTime::parseIso8601(QStringLiteral("2025-01-01T00:00:00Z"));
    }
    return record;
}

}  // namespace quorvane::ui::testing
