// Nodes, their measurements, assignments and connection profiles.

#include "store/store.h"
#include "store/store_rows.h"
#include "support/api_error.h"
#include "support/digests.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

constexpr const char* kNoAccess = "当前账号没有有效的订阅或试用，请先开通后再连接。";
constexpr const char* kAssignmentGone = "节点分配已失效，请重新选择节点。";

// Works as an allow list: exactly these two status texts give access, and any other value is
// refused.
bool grantsAccess(const SubscriptionView& view) {
    return view.status == "trial" || view.status == "active";
}

}  // namespace

// The caller must hold _mutex. Offline nodes are included. Higher priority comes first, then
// region and id, so chooseNode is handed the same order every time for the same data.
std::vector<Node> AccountStore::nodesLocked() {
    auto s = _db.prepare(std::string("SELECT ") + rows::kNodeColumns +
                         " FROM nodes ORDER BY priority DESC, region_code, id");
    std::vector<Node> result;
    while (s.step()) {
        result.push_back(rows::readNode(s));
    }
    return result;
}

// The caller must hold _mutex. A node is returned whatever its state, so callers that are about to
// use it test usable() themselves.
std::optional<Node> AccountStore::nodeLocked(const std::string& id) {
    auto s = _db.prepare(std::string("SELECT ") + rows::kNodeColumns + " FROM nodes WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) {
        return std::nullopt;
    }
    return rows::readNode(s);
}

// The public readers take the lock and hand over to the Locked versions, which methods already
// holding _mutex call directly.
std::vector<Node> AccountStore::nodes() {
    std::lock_guard lock(_mutex);
    return nodesLocked();
}

std::optional<Node> AccountStore::node(const std::string& id) {
    std::lock_guard lock(_mutex);
    return nodeLocked(id);
}

// On a known id every other column is replaced, including health, latency, load and checked_at. A
// caller editing only the name or host must therefore pass the current measurements along, or they
// are overwritten.
void AccountStore::upsertNode(const Node& n) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "INSERT INTO nodes (id, region_code, name, status, priority, base_latency_ms, "
        "health_status, latency_ms, load_percent, checked_at, host, port, path, sni) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
        "ON CONFLICT (id) DO UPDATE SET region_code = excluded.region_code, "
        "name = excluded.name, status = excluded.status, priority = excluded.priority, "
        "base_latency_ms = excluded.base_latency_ms, health_status = excluded.health_status, "
        "latency_ms = excluded.latency_ms, load_percent = excluded.load_percent, "
        "checked_at = excluded.checked_at, host = excluded.host, port = excluded.port, "
        "path = excluded.path, sni = excluded.sni");
    s.bind(1, n.id).bind(2, n.regionCode).bind(3, n.name).bind(4, n.status);
    s.bind(5, n.priority).bind(6, n.baseLatencyMs).bind(7, n.healthStatus).bind(8, n.latencyMs);
    s.bind(9, n.loadPercent).bind(10, n.checkedAt).bind(11, n.host).bind(12, n.port);
    s.bind(13, n.path).bind(14, n.sni).run();
}

// Status and health move together. SQL evaluates the CASE branches against the old row, so a node
// whose health was 'offline' becomes 'unknown' when given any other status, while a health value
// that was not 'offline' is kept. Load and checked_at stay as they were.
bool AccountStore::setNodeStatus(const std::string& id, const std::string& status) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    // An offline node has no health or latency to show until it is measured again.
    auto s = _db.prepare(
        "UPDATE nodes SET status = ?1, "
        "health_status = CASE WHEN ?1 = 'offline' THEN 'offline' "
        "WHEN health_status = 'offline' THEN 'unknown' ELSE health_status END, "
        "latency_ms = CASE WHEN ?1 = 'offline' THEN NULL ELSE latency_ms END WHERE id = ?2");
    s.bind(1, status).bind(2, id).run();
    // Read straight after the update, while the count still belongs to it. It tells whether the id
    // matched a row, not whether the status differs from before.
    const bool changed = _db.changes() > 0;
    tx.commit();
    return changed;
}

// Writes the measured values and leaves the node's status alone. An empty latencyMs clears the
// stored latency, and an unknown id updates nothing without an error.
void AccountStore::saveMeasurement(const std::string& id, const std::string& healthStatus,
                                   std::optional<std::int64_t> latencyMs, std::int64_t loadPercent,
                                   Millis checkedAt) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "UPDATE nodes SET health_status = ?1, latency_ms = ?2, load_percent = ?3, "
        "checked_at = ?4 WHERE id = ?5");
    s.bind(1, healthStatus).bind(2, latencyMs).bind(3, loadPercent).bind(4, checkedAt);
    s.bind(5, id).run();
}

std::optional<Node> AccountStore::recommendedNode(const std::string& userId) {
    std::lock_guard lock(_mutex);
    // The node this account was last given stays the recommendation while it is usable, so the
    // client does not jump between regions on every refresh.
    auto last = _db.prepare(
        "SELECT node_id FROM assignments WHERE user_id = ?1 ORDER BY assigned_at DESC, rowid DESC "
        "LIMIT 1");
    last.bind(1, userId);
    if (last.step()) {
        // The query above does not look at expiry, so even an expired assignment can name the
        // node. If that node was deleted or is no longer usable, the general choice below takes
        // over.
        if (auto n = nodeLocked(last.text(0)); n && n->usable()) {
            return n;
        }
    }
    return chooseNode(nodesLocked(), std::nullopt, std::nullopt, false);
}

// Checks access, device and node in that order, and the first failure decides the error the client
// sees. Every check runs before the first write, and everything happens in one transaction under
// one lock.
AssignmentResult AccountStore::assignNode(const User& user,
                                          const std::optional<std::string>& nodeId,
                                          const std::optional<std::string>& regionCode,
                                          const std::optional<std::string>& fingerprint,
                                          bool forceReassign) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    if (!grantsAccess(subscriptionLocked(user))) {
        throw ApiError(403, kNoAccess);
    }
    requireDeviceLocked(user.id, fingerprint);
    const auto all = nodesLocked();
    // Looked up separately so that an unknown id gives 404, while chooseNode finding nothing to
    // offer gives 503.
    if (nodeId && !nodeLocked(*nodeId)) {
        throw ApiError(404, "所选节点不存在，请刷新节点列表后重试。");
    }
    auto chosen = chooseNode(all, nodeId, regionCode, forceReassign);
    if (!chosen) {
        throw ApiError(503, "当前没有可用节点，请稍后重试。");
    }
    const Millis at = now();
    AssignmentResult result;
    result.node = *chosen;
    // The plain token exists only in this result. The table receives its digest, so a lost token
    // cannot be read back and the client needs a new assignment.
    result.token = randomToken();
    result.assignment.userId = user.id;
    result.assignment.nodeId = chosen->id;
    result.assignment.deviceFingerprint = fingerprint;
    result.assignment.assignedAt = at;
    result.assignment.expiresAt = at + _settings.assignmentTtl;
    auto insert = _db.prepare(
        "INSERT INTO assignments (token_digest, user_id, node_id, device_fingerprint, "
        "assigned_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, tokenDigest(result.token)).bind(2, user.id).bind(3, chosen->id);
    insert.bind(4, fingerprint).bind(5, at).bind(6, result.assignment.expiresAt).run();
    // Expired assignments are useless; the new one now names the node to recommend.
    auto prune = _db.prepare(
        "DELETE FROM assignments WHERE user_id = ?1 AND expires_at < ?2 AND token_digest <> ?3");
    // Excluding the new digest keeps the fresh row whatever its expiry, and recommendedNode
    // depends on that row. An assignment expiring exactly at this moment survives until a later
    // call, but connectProfile already refuses it.
    prune.bind(1, user.id).bind(2, at).bind(3, tokenDigest(result.token)).run();
    if (fingerprint) {
        auto touch = _db.prepare(
            "UPDATE devices SET last_seen_at = ?1 WHERE user_id = ?2 AND fingerprint = ?3 "
            "AND revoked_at IS NULL");
        // The update is written out here because touchDevice takes _mutex, which this method
        // already holds. It also reuses the assignment's own time.
        touch.bind(1, at).bind(2, user.id).bind(3, *fingerprint).run();
    }
    tx.commit();
    return result;
}

// Exchanges an assignment token for a node's connection data. Subscription, device and node are
// all checked again, since any of them may have changed after assignNode. The token is not used
// up: it works again until it expires.
ProfileGrant AccountStore::connectProfile(const User& user, const std::string& assignmentToken,
                                          const std::optional<std::string>& fingerprint) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    const Millis at = now();
    auto s = _db.prepare(
        "SELECT node_id, device_fingerprint, expires_at FROM assignments "
        "WHERE token_digest = ?1 AND user_id = ?2");
    s.bind(1, tokenDigest(assignmentToken)).bind(2, user.id);
    // The expiry moment itself is already too late: with expires_at 5000, a call at 4999 passes
    // and one at 5000 is refused. An unknown token, another account's token and an expired one all
    // get the same answer.
    if (!s.step() || at >= s.integer(2)) {
        throw ApiError(403, kAssignmentGone);
    }
    const std::string nodeId = s.text(0);
    const auto boundFingerprint = s.optionalText(1);
    // A request without a fingerprint also differs from a bound one and is refused here. An
    // assignment stored without a fingerprint skips this test, but the device check below still
    // applies.
    if (boundFingerprint && boundFingerprint != fingerprint) {
        throw ApiError(403, "节点分配与当前设备不匹配，请重新选择节点。");
    }
    requireDeviceLocked(user.id, fingerprint);
    if (!grantsAccess(subscriptionLocked(user))) {
        throw ApiError(403, kNoAccess);
    }
    auto n = nodeLocked(nodeId);
    // Covers a node deleted since the assignment as well as one that is no longer usable.
    if (!n || !n->usable()) {
        throw ApiError(409, "该节点暂时不可用，请重新选择节点。");
    }
    auto used = _db.prepare("UPDATE assignments SET last_used_at = ?1 WHERE token_digest = ?2");
    used.bind(1, at).bind(2, tokenDigest(assignmentToken)).run();
    tx.commit();
    return {*n, user, at};
}

}  // namespace quorvane::account_service
