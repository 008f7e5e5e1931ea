/*
 * Turns rows of users, devices, nodes and subscriptions into records. Each column list goes right
 * after SELECT, and its reader picks values by position, so a list and its reader must change
 * together and in the same order. The readers neither bind nor step: the caller must have had a
 * successful step() first.
 */
#pragma once

// Column lists and row readers shared by the store's files. Internal to the store.

#include "store/database.h"
#include "store/records.h"

namespace quorvane::account_service::rows {

inline constexpr const char* kUserColumns =
    "id, email, name, status, device_limit, vless_uuid, trial_started_at, trial_ends_at, "
    "created_at";

inline User readUser(const Statement& s) {
    User u;
    u.id = s.text(0);
    u.email = s.text(1);
    u.name = s.text(2);
    u.status = s.text(3);
    u.deviceLimit = s.integer(4);
    u.vlessUuid = s.text(5);
    u.trialStartedAt = s.optionalInteger(6);
    u.trialEndsAt = s.optionalInteger(7);
    u.createdAt = s.integer(8);
    return u;
}

inline constexpr const char* kDeviceColumns =
    "id, user_id, fingerprint, name, platform, created_at, last_seen_at, revoked_at";

inline Device readDevice(const Statement& s) {
    Device d;
    d.id = s.text(0);
    d.userId = s.text(1);
    d.fingerprint = s.text(2);
    d.name = s.text(3);
    d.platform = s.text(4);
    d.createdAt = s.integer(5);
    d.lastSeenAt = s.optionalInteger(6);
    // An empty value marks an active device; revokeDevice relies on this to leave an earlier
    // revocation time alone.
    d.revokedAt = s.optionalInteger(7);
    return d;
}

inline constexpr const char* kNodeColumns =
    "id, region_code, name, status, priority, base_latency_ms, health_status, latency_ms, "
    "load_percent, checked_at, host, port, path, sni";

inline Node readNode(const Statement& s) {
    Node n;
    n.id = s.text(0);
    n.regionCode = s.text(1);
    n.name = s.text(2);
    n.status = s.text(3);
    n.priority = s.integer(4);
    n.baseLatencyMs = s.integer(5);
    n.healthStatus = s.text(6);
    // Must be read as optional, since setNodeStatus stores NULL when a node goes offline.
    n.latencyMs = s.optionalInteger(7);
    n.loadPercent = s.integer(8);
    n.checkedAt = s.optionalInteger(9);
    n.host = s.text(10);
    n.port = s.integer(11);
    n.path = s.text(12);
    n.sni = s.text(13);
    return n;
}

inline constexpr const char* kSubscriptionColumns =
    "id, user_id, status, plan_code, starts_at, ends_at, source";

inline Subscription readSubscription(const Statement& s) {
    Subscription sub;
    sub.id = s.text(0);
    sub.userId = s.text(1);
    sub.status = s.text(2);
    // A subscription can exist without a plan code, so callers must handle an empty one.
    sub.planCode = s.optionalText(3);
    sub.startsAt = s.integer(4);
    sub.endsAt = s.integer(5);
    sub.source = s.text(6);
    return sub;
}

}  // namespace quorvane::account_service::rows
