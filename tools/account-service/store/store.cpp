/*
 * Opens the account database, looks users up and picks the node an assignment should use.
 * Construction creates whatever tables are absent and checks the stored schema version, so the
 * other methods can rely on the tables being there. Each public user lookup takes the mutex and
 * hands over to its Locked twin, which code already holding the mutex calls directly. Node choice
 * stands apart from the store: it takes no lock, reads no table, and works only on the list and
 * wishes it is given.
 */
#include "store/store.h"

#include "store/store_rows.h"
#include "support/api_error.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

// Times are integer milliseconds (UTC). Tokens and assignment tokens are stored as digests only.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
    key TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
INSERT OR IGNORE INTO meta (key, value) VALUES ('schema_version', 1);
INSERT OR IGNORE INTO meta (key, value) VALUES ('announcements_revision', 0);

CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    status TEXT NOT NULL,
    device_limit INTEGER NOT NULL,
    vless_uuid TEXT NOT NULL,
    trial_started_at INTEGER,
    trial_ends_at INTEGER,
    created_at INTEGER NOT NULL
);

-- One sign-in: the family of access and refresh tokens that descend from one login.
CREATE TABLE IF NOT EXISTS sign_ins (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE TABLE IF NOT EXISTS access_tokens (
    token_digest TEXT PRIMARY KEY,
    sign_in_id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS access_tokens_expiry ON access_tokens (expires_at);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    token_digest TEXT PRIMARY KEY,
    sign_in_id TEXT NOT NULL,
    user_id TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    rotated_at INTEGER
);
CREATE INDEX IF NOT EXISTS refresh_tokens_expiry ON refresh_tokens (expires_at);

CREATE TABLE IF NOT EXISTS subscriptions (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    plan_code TEXT,
    starts_at INTEGER NOT NULL,
    ends_at INTEGER NOT NULL,
    source TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS subscriptions_user ON subscriptions (user_id, ends_at);

CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    fingerprint TEXT NOT NULL,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    last_seen_at INTEGER,
    revoked_at INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS devices_active_fingerprint
    ON devices (user_id, fingerprint) WHERE revoked_at IS NULL;

CREATE TABLE IF NOT EXISTS nodes (
    id TEXT PRIMARY KEY,
    region_code TEXT NOT NULL,
    name TEXT NOT NULL,
    status TEXT NOT NULL,
    priority INTEGER NOT NULL,
    base_latency_ms INTEGER NOT NULL,
    health_status TEXT NOT NULL,
    latency_ms INTEGER,
    load_percent INTEGER NOT NULL,
    checked_at INTEGER,
    host TEXT NOT NULL,
    port INTEGER NOT NULL,
    path TEXT NOT NULL,
    sni TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS assignments (
    token_digest TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    node_id TEXT NOT NULL,
    device_fingerprint TEXT,
    assigned_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    last_used_at INTEGER
);
CREATE INDEX IF NOT EXISTS assignments_user ON assignments (user_id, assigned_at);

CREATE TABLE IF NOT EXISTS plans (
    id TEXT PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    price_amount INTEGER NOT NULL,
    currency TEXT NOT NULL,
    billing_interval TEXT NOT NULL,
    device_limit INTEGER NOT NULL,
    trial_enabled INTEGER NOT NULL,
    active INTEGER NOT NULL,
    sort_order INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS announcements (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    category TEXT NOT NULL,
    priority TEXT NOT NULL,
    surface TEXT NOT NULL,
    popup INTEGER NOT NULL,
    require_ack INTEGER NOT NULL,
    published_at INTEGER NOT NULL
);
-- Open event streams poll this counter, so a change made by the admin command line in another
-- process reaches them as surely as one made by the server.
CREATE TRIGGER IF NOT EXISTS announcements_inserted AFTER INSERT ON announcements BEGIN
    UPDATE meta SET value = value + 1 WHERE key = 'announcements_revision';
END;
CREATE TRIGGER IF NOT EXISTS announcements_updated AFTER UPDATE ON announcements BEGIN
    UPDATE meta SET value = value + 1 WHERE key = 'announcements_revision';
END;
CREATE TRIGGER IF NOT EXISTS announcements_deleted AFTER DELETE ON announcements BEGIN
    UPDATE meta SET value = value + 1 WHERE key = 'announcements_revision';
END;

CREATE TABLE IF NOT EXISTS releases (
    platform TEXT PRIMARY KEY,
    latest_version TEXT NOT NULL,
    minimum_supported_version TEXT,
    force_upgrade INTEGER NOT NULL,
    rollout_percent INTEGER NOT NULL,
    release_phase TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

}  // namespace

AccountStore::AccountStore(const std::filesystem::path& file, StoreSettings settings)
    : _settings(std::move(settings)), _db(file) {
    initCrypto();
    // A throw from here leaves the constructor, so no caller ever holds a store whose schema was
    // refused.
    migrate();
}

// Runs on every open, which works because each statement in the schema creates or inserts only
// what is absent; existing rows, the announcements counter included, keep their values. For the
// same reason a column added to a CREATE TABLE text does not reach a file that already has that
// table.
void AccountStore::migrate() {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    _db.execute(kSchema);
    auto version = _db.prepare("SELECT value FROM meta WHERE key = 'schema_version'");
    // The schema inserts version 1 only when no version row exists. A new file therefore reads 1
    // here, while a file that already says 2 keeps its 2 and is refused before the commit.
    if (!version.step() || version.integer(0) != 1) {
        throw DatabaseError("the database was written by another version of this service");
    }
    tx.commit();
}

// The caller must hold _mutex. It is a plain std::mutex, so code that already holds it has to come
// here and not to findUser, which would lock it a second time.
std::optional<User> AccountStore::findUserLocked(const std::string& id) {
    auto s = _db.prepare(std::string("SELECT ") + rows::kUserColumns + " FROM users WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) {
        return std::nullopt;
    }
    return rows::readUser(s);
}

// Needs _mutex held, like the lookup by id. The email column has SQLite's default collation, so
// the match is case-sensitive and the caller must pass the spelling that was stored.
std::optional<User> AccountStore::findUserByEmailLocked(const std::string& email) {
    auto s =
        _db.prepare(std::string("SELECT ") + rows::kUserColumns + " FROM users WHERE email = ?1");
    s.bind(1, email);
    if (!s.step()) {
        return std::nullopt;
    }
    return rows::readUser(s);
}

std::optional<User> AccountStore::findUser(const std::string& id) {
    std::lock_guard lock(_mutex);
    return findUserLocked(id);
}

std::optional<User> AccountStore::findUserByEmail(const std::string& email) {
    std::lock_guard lock(_mutex);
    return findUserByEmailLocked(email);
}

// Lower is better. Priority is worth 10 ms per step so that a preferred node wins close races.
std::int64_t nodeScore(const Node& node) {
    // A node without a measurement is charged 200 ms on top of its base latency, so a measured
    // node usually goes ahead of it: base 40 counts as 240.
    const std::int64_t latency = node.latencyMs.value_or(node.baseLatencyMs + 200);
    // Each percent of load costs as much as 2 ms. Latency 50, load 30 and priority 2 give 50 + 60
    // - 20 = 90. A high priority can push the score below zero, which is fine because scores are
    // only compared with each other.
    return latency + node.loadPercent * 2 - node.priority * 10;
}

// Works in three steps: the asked node if it may be kept, then the best of the other usable nodes,
// then the asked node again as a last resort. The pointers used on the way refer into the caller's
// list, and the result is a copy.
std::optional<Node> chooseNode(const std::vector<Node>& nodes,
                               const std::optional<std::string>& nodeId,
                               const std::optional<std::string>& regionCode, bool forceReassign) {
    const Node* asked = nullptr;
    if (nodeId) {
        for (const auto& n : nodes) {
            if (n.id == *nodeId) {
                asked = &n;
            }
        }
    }
    // An id that is not in the list leaves asked null, so the request goes on as if no node had
    // been named and regionCode decides the preference.
    if (asked != nullptr && asked->usable() && !forceReassign) {
        return *asked;
    }
    // The region of a known asked node wins over the regionCode argument, so a replacement stays
    // close to what was asked for. An empty region means no preference.
    const std::string region = asked != nullptr ? asked->regionCode : regionCode.value_or("");
    const Node* best = nullptr;
    auto better = [&](const Node& candidate) {
        if (best == nullptr) {
            return true;
        }
        const bool candidateInRegion = !region.empty() && candidate.regionCode == region;
        const bool bestInRegion = !region.empty() && best->regionCode == region;
        // Region is settled before score: a node in the region scoring 300 beats one outside it
        // scoring 50. Scores count only when both nodes are inside or both are outside.
        if (candidateInRegion != bestInRegion) {
            return candidateInRegion;
        }
        const auto a = nodeScore(candidate);
        const auto b = nodeScore(*best);
        // Equal scores fall back to the smaller id, so the choice does not depend on the order of
        // the list.
        return a != b ? a < b : candidate.id < best->id;
    };
    for (const auto& n : nodes) {
        // Once the loop is reached, the asked node is either unusable or the one the caller wants
        // to leave, so it does not compete here.
        if (!n.usable() || (asked != nullptr && n.id == asked->id)) {
            continue;
        }
        if (better(n)) {
            best = &n;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    // Reassigning to the same node beats refusing when it is the only one left.
    if (asked != nullptr && asked->usable()) {
        return *asked;
    }
    return std::nullopt;
}

}  // namespace quorvane::account_service
