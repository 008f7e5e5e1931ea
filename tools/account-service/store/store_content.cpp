// Plans, announcements and release entries.

#include <stdexcept>

#include "store/store.h"
#include "store/store_rows.h"
#include "support/random.h"
#include "support/text.h"

namespace quorvane::account_service {

namespace {

// readPlan picks values by position, so this order is fixed: id is column 0 and active is column
// 8. A column inserted in the middle shifts every later index there. sort_order is left out
// because the queries use it for ordering and the Plan record does not carry it.
constexpr const char* kPlanColumns =
    "id, code, name, price_amount, currency, billing_interval, device_limit, trial_enabled, "
    "active";

Plan readPlan(const Statement& s) {
    Plan p;
    p.id = s.text(0);
    p.code = s.text(1);
    p.name = s.text(2);
    p.priceAmount = s.integer(3);
    p.currency = s.text(4);
    p.billingInterval = s.text(5);
    p.deviceLimit = s.integer(6);
    p.trialEnabled = s.flag(7);
    p.active = s.flag(8);
    return p;
}

// This list is paired with readRelease by position, platform at 0 through updated_at at 6.
// minimum_supported_version goes through the optional getter because a release may have no
// minimum.
constexpr const char* kReleaseColumns =
    "platform, latest_version, minimum_supported_version, force_upgrade, rollout_percent, "
    "release_phase, updated_at";

Release readRelease(const Statement& s) {
    Release r;
    r.platform = s.text(0);
    r.latestVersion = s.text(1);
    r.minimumSupportedVersion = s.optionalText(2);
    r.forceUpgrade = s.flag(3);
    r.rolloutPercent = s.integer(4);
    r.releasePhase = s.text(5);
    r.updatedAt = s.integer(6);
    return r;
}

}  // namespace

// Lists active plans in their sort_order, with code settling ties so the order stays stable
// between calls. An inactive plan drops out of this list but can still be fetched through plan().
std::vector<Plan> AccountStore::plans() {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(std::string("SELECT ") + kPlanColumns +
                         " FROM plans WHERE active = 1 ORDER BY sort_order, code");
    std::vector<Plan> result;
    while (s.step()) {
        result.push_back(readPlan(s));
    }
    return result;
}

// The lookup does not filter on active, so a retired plan is returned as well. A caller that wants
// to offer or sell the plan has to look at its active field.
std::optional<Plan> AccountStore::plan(const std::string& code) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(std::string("SELECT ") + kPlanColumns + " FROM plans WHERE code = ?1");
    s.bind(1, code);
    if (!s.step()) {
        return std::nullopt;
    }
    return readPlan(s);
}

// The code, not the id, decides whether this inserts or updates. For a code already stored, id and
// sort_order are absent from the update list, so the row keeps both and the id passed in p is
// ignored.
void AccountStore::upsertPlan(const Plan& p) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    // A new plan goes to the end of the list. With a highest sort_order of 7 it gets 8; on an
    // empty table MAX yields NULL, COALESCE turns that into 0 and the first plan gets 1. The
    // number is computed for updates too, where it goes unused.
    auto order = _db.prepare("SELECT COALESCE(MAX(sort_order), 0) + 1 FROM plans");
    order.step();
    const std::int64_t next = order.integer(0);
    auto s = _db.prepare(
        "INSERT INTO plans (id, code, name, price_amount, currency, billing_interval, "
        "device_limit, trial_enabled, active, sort_order) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT (code) DO UPDATE SET name = excluded.name, "
        "price_amount = excluded.price_amount, currency = excluded.currency, "
        "billing_interval = excluded.billing_interval, device_limit = excluded.device_limit, "
        "trial_enabled = excluded.trial_enabled, active = excluded.active");
    s.bind(1, p.id).bind(2, p.code).bind(3, p.name).bind(4, p.priceAmount).bind(5, p.currency);
    s.bind(6, p.billingInterval).bind(7, p.deviceLimit);
    // Flags are stored as integers 0 and 1, which is the form that the active = 1 filter in
    // plans() matches.
    s.bind(8, std::int64_t{p.trialEnabled}).bind(9, std::int64_t{p.active}).bind(10, next);
    s.run();
    tx.commit();
}

// Newest first. Two announcements published in the same millisecond are ordered by rowid, so the
// one with the higher rowid comes first.
std::vector<Announcement> AccountStore::announcements() {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "SELECT id, title, body, category, priority, surface, popup, require_ack, published_at "
        "FROM announcements ORDER BY published_at DESC, rowid DESC");
    std::vector<Announcement> result;
    while (s.step()) {
        Announcement a;
        a.id = s.text(0);
        a.title = s.text(1);
        a.body = s.text(2);
        a.category = s.text(3);
        a.priority = s.text(4);
        a.surface = s.text(5);
        a.popup = s.flag(6);
        a.requireAck = s.flag(7);
        a.publishedAt = s.integer(8);
        result.push_back(std::move(a));
    }
    return result;
}

// Works on its own copy of the announcement, fills in the missing id and time, and returns that
// copy so the caller learns the values actually stored. The statement is a plain INSERT with no
// conflict clause, so this method adds entries and does not edit existing ones.
Announcement AccountStore::postAnnouncement(Announcement a) {
    // Text is checked before the lock is taken and before anything is written, so a rejected
    // announcement leaves the table untouched. The loop goes over pointers to avoid copying the
    // strings.
    for (const std::string* text :
         {&a.id, &a.title, &a.body, &a.category, &a.priority, &a.surface}) {
        if (!isValidUtf8(*text)) {
            throw std::invalid_argument("an announcement must be valid UTF-8 text");
        }
    }
    std::lock_guard lock(_mutex);
    if (a.id.empty()) {
        a.id = randomId("ann_");
    }
    // Zero stands for "not given" and is replaced by the current time; any other value is kept, so
    // a caller can set its own publication time.
    if (a.publishedAt == 0) {
        a.publishedAt = now();
    }
    auto s = _db.prepare(
        "INSERT INTO announcements (id, title, body, category, priority, surface, popup, "
        "require_ack, published_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bind(1, a.id).bind(2, a.title).bind(3, a.body).bind(4, a.category).bind(5, a.priority);
    s.bind(6, a.surface).bind(7, std::int64_t{a.popup}).bind(8, std::int64_t{a.requireAck});
    s.bind(9, a.publishedAt).run();
    return a;
}

bool AccountStore::removeAnnouncement(const std::string& id) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare("DELETE FROM announcements WHERE id = ?1");
    s.bind(1, id).run();
    // The change count belongs to the most recent write on the connection, so it is read while the
    // lock is still held. An unknown id deletes nothing and gives false.
    return _db.changes() > 0;
}

std::int64_t AccountStore::announcementsRevision() {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare("SELECT value FROM meta WHERE key = 'announcements_revision'");
    // Without a stored revision row the answer is 0.
    return s.step() ? s.integer(0) : 0;
}

std::vector<Release> AccountStore::releases() {
    std::lock_guard lock(_mutex);
    auto s =
        _db.prepare(std::string("SELECT ") + kReleaseColumns + " FROM releases ORDER BY platform");
    std::vector<Release> result;
    while (s.step()) {
        result.push_back(readRelease(s));
    }
    return result;
}

std::optional<Release> AccountStore::release(const std::string& platform) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(std::string("SELECT ") + kReleaseColumns +
                         " FROM releases WHERE platform = ?1");
    s.bind(1, platform);
    if (!s.step()) {
        return std::nullopt;
    }
    return readRelease(s);
}

// Each platform has one row, found by the conflict on platform. All other columns are replaced, so
// passing no minimum version clears one that was stored earlier.
void AccountStore::upsertRelease(const Release& r) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "INSERT INTO releases (platform, latest_version, minimum_supported_version, "
        "force_upgrade, rollout_percent, release_phase, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT (platform) DO UPDATE SET latest_version = excluded.latest_version, "
        "minimum_supported_version = excluded.minimum_supported_version, "
        "force_upgrade = excluded.force_upgrade, rollout_percent = excluded.rollout_percent, "
        "release_phase = excluded.release_phase, updated_at = excluded.updated_at");
    s.bind(1, r.platform).bind(2, r.latestVersion).bind(3, r.minimumSupportedVersion);
    s.bind(4, std::int64_t{r.forceUpgrade}).bind(5, r.rolloutPercent).bind(6, r.releasePhase);
    // An updatedAt of zero means the caller gave no time, and the current time is stored instead.
    // The record r is not changed, so a caller that needs the stored time must read the release
    // back.
    s.bind(7, r.updatedAt != 0 ? r.updatedAt : now()).run();
}

}  // namespace quorvane::account_service
