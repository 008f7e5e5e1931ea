// Devices bound to an account and the seats they take.

#include "store/store.h"
#include "store/store_rows.h"
#include "support/api_error.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

// One message covers both cases, because the query in revokeDevice matches id and account together
// and cannot tell a missing device from one owned by another account.
constexpr const char* kDeviceNotFound = "设备不存在或不属于当前账号。";

}  // namespace

// Revoked devices are listed too, with revokedAt set, so the length of this list is not the number
// of seats taken. The oldest comes first, and rowid settles equal creation times.
std::vector<Device> AccountStore::devices(const std::string& userId) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(std::string("SELECT ") + rows::kDeviceColumns +
                         " FROM devices WHERE user_id = ?1 ORDER BY created_at, rowid");
    s.bind(1, userId);
    std::vector<Device> result;
    while (s.step()) {
        result.push_back(rows::readDevice(s));
    }
    return result;
}

// Takes no lock itself: the caller must already hold _mutex. Revoked rows are filtered out, so a
// fingerprint whose only row was revoked counts as not registered.
std::optional<Device> AccountStore::activeDeviceLocked(const std::string& userId,
                                                       const std::string& fingerprint) {
    auto s = _db.prepare(std::string("SELECT ") + rows::kDeviceColumns +
                         " FROM devices WHERE user_id = ?1 AND fingerprint = ?2 "
                         "AND revoked_at IS NULL");
    s.bind(1, userId).bind(2, fingerprint);
    if (!s.step()) {
        return std::nullopt;
    }
    return rows::readDevice(s);
}

std::optional<Device> AccountStore::activeDevice(const std::string& userId,
                                                 const std::string& fingerprint) {
    std::lock_guard lock(_mutex);
    return activeDeviceLocked(userId, fingerprint);
}

// Returns the device and whether it is new. The lock and transaction span the lookup, the seat
// count and the insert, so two registrations through this store cannot both take the last seat.
DeviceRegistration AccountStore::registerDevice(const std::string& userId,
                                                const std::string& fingerprint,
                                                const std::string& name,
                                                const std::string& platform) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    const Millis at = now();
    // Registering the same installation again only refreshes its name and activity, so a client
    // that retries never takes a second seat.
    if (auto existing = activeDeviceLocked(userId, fingerprint)) {
        auto s = _db.prepare(
            "UPDATE devices SET name = ?1, platform = ?2, last_seen_at = ?3 WHERE id = ?4");
        s.bind(1, name).bind(2, platform).bind(3, at).bind(4, existing->id).run();
        // The record was read before the update, so the same three values are set on it by hand to
        // match the row without reading it again.
        existing->name = name;
        existing->platform = platform;
        existing->lastSeenAt = at;
        tx.commit();
        return {*existing, false};
    }
    // The limit comes from the user's own row, not from a plan. This query also serves as the
    // check that the account exists.
    auto limit = _db.prepare("SELECT device_limit FROM users WHERE id = ?1");
    limit.bind(1, userId);
    if (!limit.step()) {
        throw ApiError(404, kUserNotFound);
    }
    const std::int64_t seats = limit.integer(0);
    // Only devices that are not revoked take a seat, which is why revokeDevice frees one at once.
    auto count =
        _db.prepare("SELECT COUNT(*) FROM devices WHERE user_id = ?1 AND revoked_at IS NULL");
    count.bind(1, userId);
    count.step();
    // The new device is not in the count yet, hence >= and not >. With 3 seats, 2 active devices
    // let this one in as the third, while 3 refuse it. If the limit is lowered below the current
    // count, existing devices stay and only new ones are refused.
    if (count.integer(0) >= seats) {
        throw ApiError(
            409, "当前账号设备席位已满（" + std::to_string(seats) + " 台），请先移除一台旧设备。");
    }
    // A fingerprint whose earlier registration was revoked also arrives here: it has passed the
    // seat check like any other and is given a fresh id.
    Device device;
    device.id = randomId("dev_");
    device.userId = userId;
    device.fingerprint = fingerprint;
    device.name = name;
    device.platform = platform;
    device.createdAt = at;
    device.lastSeenAt = at;
    auto insert = _db.prepare(
        "INSERT INTO devices (id, user_id, fingerprint, name, platform, created_at, last_seen_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.bind(1, device.id).bind(2, userId).bind(3, fingerprint).bind(4, name);
    insert.bind(5, platform).bind(6, at).bind(7, at).run();
    tx.commit();
    return {device, true};
}

// Marks the row as revoked instead of deleting it, so devices() can still show it. Matching on
// user_id as well keeps one account from removing another's device.
Device AccountStore::revokeDevice(const std::string& userId, const std::string& deviceId) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    auto s = _db.prepare(std::string("SELECT ") + rows::kDeviceColumns +
                         " FROM devices WHERE id = ?1 AND user_id = ?2");
    s.bind(1, deviceId).bind(2, userId);
    if (!s.step()) {
        throw ApiError(404, kDeviceNotFound);
    }
    Device device = rows::readDevice(s);
    // A repeated call changes nothing and returns the device with its first revocation time.
    if (!device.revokedAt) {
        const Millis at = now();
        auto revoke = _db.prepare("UPDATE devices SET revoked_at = ?1 WHERE id = ?2");
        revoke.bind(1, at).bind(2, device.id).run();
        // A removed device must not keep connecting with an assignment it already holds.
        auto drop =
            _db.prepare("DELETE FROM assignments WHERE user_id = ?1 AND device_fingerprint = ?2");
        // Both writes share the transaction, so the device is not left revoked with its
        // assignments still in place, or the reverse.
        drop.bind(1, userId).bind(2, device.fingerprint).run();
        device.revokedAt = at;
    }
    tx.commit();
    return device;
}

// Does nothing, and reports nothing, when the account has no active device with this fingerprint.
void AccountStore::touchDevice(const std::string& userId, const std::string& fingerprint) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "UPDATE devices SET last_seen_at = ?1 WHERE user_id = ?2 AND fingerprint = ?3 "
        "AND revoked_at IS NULL");
    s.bind(1, now()).bind(2, userId).bind(3, fingerprint).run();
}

// The caller must hold _mutex. assignNode and connectProfile call it inside their own lock, so a
// device cannot be revoked through the store between this check and their writes.
void AccountStore::requireDeviceLocked(const std::string& userId,
                                       const std::optional<std::string>& fingerprint) {
    // Traffic is only granted to a device that holds a seat: without a fingerprint a revoked
    // device, or one over the limit, could still connect.
    if (!fingerprint || !activeDeviceLocked(userId, *fingerprint)) {
        throw ApiError(403, "当前设备尚未登记或已被移除，请先在设备页登记本机。");
    }
}

}  // namespace quorvane::account_service
