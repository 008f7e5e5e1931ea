// Accounts, sign-in tokens, subscriptions and the trial.

#include "store/store.h"
#include "store/store_rows.h"
#include "support/api_error.h"
#include "support/digests.h"
#include "support/passwords.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

constexpr const char* kBadCredentials = "邮箱或密码错误。";
constexpr const char* kSuspended = "该账号已停用，请联系客服。";
constexpr const char* kBadAccessToken = "登录凭证无效，请重新登录。";
constexpr const char* kExpiredAccessToken = "登录凭证已过期，请刷新后重试。";
constexpr const char* kBadRefreshToken = "刷新凭证无效或已过期，请重新登录。";
constexpr Millis kDay = 24LL * 3600 * 1000;

// Expired access tokens are kept a day longer than their life, so a late request still hears
// "expired" (and refreshes) rather than "invalid".
constexpr Millis kExpiredTokenMemory = kDay;

}  // namespace

// The password is hashed before the mutex is taken, so the slow work does not hold up other
// requests. An email that is already registered therefore still costs one hash before the 409.
User AccountStore::createUser(const std::string& email, const std::string& name,
                              const std::string& password) {
    const std::string hash =
        _settings.hashGate->run([&] { return hashPassword(password, _settings.passwordCost); });
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    // Check and insert share one lock and one transaction, which gives a duplicate this readable
    // answer. The UNIQUE constraint on the email column still stands behind it.
    if (findUserByEmailLocked(email)) {
        throw ApiError(409, "该邮箱已注册，请直接登录。");
    }
    User user;
    user.id = randomId("usr_");
    user.email = email;
    user.name = name;
    user.status = "active";
    user.deviceLimit = _settings.defaultDeviceLimit;
    user.vlessUuid = randomUuid();
    user.createdAt = now();
    // The trial columns are left out and so start as NULL, matching the empty optionals in the
    // returned user. activateTrial reads that as a trial not yet used.
    auto s = _db.prepare(
        "INSERT INTO users (id, email, name, password_hash, status, device_limit, vless_uuid, "
        "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.bind(1, user.id).bind(2, email).bind(3, name).bind(4, hash).bind(5, user.status);
    s.bind(6, user.deviceLimit).bind(7, user.vlessUuid).bind(8, user.createdAt);
    s.run();
    tx.commit();
    return user;
}

bool AccountStore::deleteUser(const std::string& email) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    // Its tokens stay behind on purpose: a client still holding one hears "User not found".
    auto s = _db.prepare("DELETE FROM users WHERE email = ?1");
    s.bind(1, email).run();
    // Read straight after the DELETE, before another statement can change the count. SQLite counts
    // only the rows the statement itself removed, not cascaded ones, so this is 1 for a known
    // email and 0 for an unknown one.
    const bool deleted = _db.changes() > 0;
    tx.commit();
    return deleted;
}

// The caller holds _mutex and has a transaction open, so the new pair is committed together with
// the sign-in or rotation it belongs to. The clear tokens go only into the returned value; the
// tables receive their digests.
IssuedTokens AccountStore::issueTokensLocked(const std::string& userId,
                                             const std::string& signInId) {
    const Millis at = now();
    IssuedTokens tokens;
    tokens.accessToken = randomToken();
    tokens.refreshToken = randomToken();
    tokens.accessExpiresAt = at + _settings.accessTokenTtl;
    auto access = _db.prepare(
        "INSERT INTO access_tokens (token_digest, sign_in_id, user_id, expires_at) "
        "VALUES (?1, ?2, ?3, ?4)");
    access.bind(1, tokenDigest(tokens.accessToken)).bind(2, signInId).bind(3, userId);
    access.bind(4, tokens.accessExpiresAt).run();
    auto refresh = _db.prepare(
        "INSERT INTO refresh_tokens (token_digest, sign_in_id, user_id, expires_at) "
        "VALUES (?1, ?2, ?3, ?4)");
    refresh.bind(1, tokenDigest(tokens.refreshToken)).bind(2, signInId).bind(3, userId);
    refresh.bind(4, at + _settings.refreshTokenTtl).run();

    // Old rows are cleared whenever a pair is issued, for all users at once. An access token that
    // expired on Monday at 10:00 goes with the first pair issued after Tuesday 10:00. Refresh
    // tokens need no such delay, because refresh gives the same answer for a missing token as for
    // an expired one.
    auto pruneAccess = _db.prepare("DELETE FROM access_tokens WHERE expires_at < ?1");
    pruneAccess.bind(1, at - kExpiredTokenMemory).run();
    auto pruneRefresh = _db.prepare("DELETE FROM refresh_tokens WHERE expires_at < ?1");
    pruneRefresh.bind(1, at).run();
    return tokens;
}

std::pair<User, IssuedTokens> AccountStore::signUp(const std::string& email,
                                                   const std::string& name,
                                                   const std::string& password) {
    // Must come before the lock below, since createUser takes the same mutex itself. It also
    // commits on its own, so the account exists before the sign-in is written.
    User user = createUser(email, name, password);
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    const std::string signInId = randomId("sgn_");
    auto s = _db.prepare("INSERT INTO sign_ins (id, user_id, created_at) VALUES (?1, ?2, ?3)");
    s.bind(1, signInId).bind(2, user.id).bind(3, now()).run();
    IssuedTokens tokens = issueTokensLocked(user.id, signInId);
    tx.commit();
    return {user, tokens};
}

// Runs in three stages: read the hash under the lock, check the password without it, then take the
// lock again to create the sign-in.
std::pair<User, IssuedTokens> AccountStore::logIn(const std::string& email,
                                                  const std::string& password) {
    std::optional<std::string> hash;
    {
        std::lock_guard lock(_mutex);
        auto s = _db.prepare("SELECT password_hash FROM users WHERE email = ?1");
        s.bind(1, email);
        if (s.step()) {
            hash = s.text(0);
        }
    }
    // The slow check runs outside the lock so one login never stalls every other request.
    if (!hash) {
        // An unknown email also pays for a password check and gets the same message as a wrong
        // password, so neither the wording nor a quick reply tells which addresses are registered.
        _settings.hashGate->run([&] { burnPasswordCheck(password, _settings.passwordCost); });
        throw ApiError(401, kBadCredentials);
    }
    if (!_settings.hashGate->run([&] { return verifyPassword(*hash, password); })) {
        throw ApiError(401, kBadCredentials);
    }
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    // The account is read again because it may have been deleted or suspended while the password
    // was being checked without the lock.
    auto user = findUserByEmailLocked(email);
    if (!user) {
        throw ApiError(401, kBadCredentials);
    }
    // Tested only after the password has matched, so someone without it hears bad credentials and
    // does not learn that the account is suspended.
    if (user->status != "active") {
        throw ApiError(403, kSuspended);
    }
    const std::string signInId = randomId("sgn_");
    auto s = _db.prepare("INSERT INTO sign_ins (id, user_id, created_at) VALUES (?1, ?2, ?3)");
    s.bind(1, signInId).bind(2, user->id).bind(3, now()).run();
    IssuedTokens tokens = issueTokensLocked(user->id, signInId);
    tx.commit();
    return {*user, tokens};
}

// Trades a refresh token for a new pair under the same sign-in. The new refresh token gets a full
// lifetime of its own, so a client that keeps refreshing stays signed in, while revoking the
// sign-in ends every token descended from it.
std::pair<User, IssuedTokens> AccountStore::refresh(const std::string& refreshToken) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    const Millis at = now();
    auto s = _db.prepare(
        "SELECT r.sign_in_id, r.user_id, r.expires_at, r.rotated_at, g.revoked_at "
        "FROM refresh_tokens r JOIN sign_ins g ON g.id = r.sign_in_id "
        "WHERE r.token_digest = ?1");
    s.bind(1, tokenDigest(refreshToken));
    if (!s.step()) {
        throw ApiError(401, kBadRefreshToken);
    }
    const std::string signInId = s.text(0);
    const std::string userId = s.text(1);
    const Millis expiresAt = s.integer(2);
    const auto rotatedAt = s.optionalInteger(3);
    const auto revokedAt = s.optionalInteger(4);
    if (revokedAt || at >= expiresAt) {
        throw ApiError(401, kBadRefreshToken);
    }
    // With the default grace of 30,000 ms, a token rotated at 12:00:00 still works at 12:00:30
    // exactly and ends the sign-in from the next millisecond on.
    if (rotatedAt && at - *rotatedAt > _settings.refreshReuseGrace) {
        // A refresh token used again long after it was replaced has most likely been copied:
        // end the whole sign-in, the legitimate holder signs in again.
        auto revoke = _db.prepare("UPDATE sign_ins SET revoked_at = ?1 WHERE id = ?2");
        revoke.bind(1, at).bind(2, signInId).run();
        // The commit has to come before the throw, otherwise the revocation would be lost with the
        // unfinished transaction.
        tx.commit();
        throw ApiError(401, kBadRefreshToken);
    }
    auto user = findUserLocked(userId);
    if (!user) {
        throw ApiError(404, kUserNotFound);
    }
    if (user->status != "active") {
        throw ApiError(403, kSuspended);
    }
    // Only the first use sets the time. A repeat within the grace period gets its own pair but
    // leaves rotated_at alone, so repeated use cannot stretch the period.
    if (!rotatedAt) {
        auto rotate =
            _db.prepare("UPDATE refresh_tokens SET rotated_at = ?1 WHERE token_digest = ?2");
        rotate.bind(1, at).bind(2, tokenDigest(refreshToken)).run();
    }
    IssuedTokens tokens = issueTokensLocked(user->id, signInId);
    tx.commit();
    return {*user, tokens};
}

User AccountStore::authenticate(const std::string& accessToken) {
    std::lock_guard lock(_mutex);
    auto s = _db.prepare(
        "SELECT a.user_id, a.expires_at, g.revoked_at FROM access_tokens a "
        "JOIN sign_ins g ON g.id = a.sign_in_id WHERE a.token_digest = ?1");
    s.bind(1, tokenDigest(accessToken));
    // An unknown token and a revoked sign-in get the same answer. This comes before the expiry
    // test, so a revoked token is reported as invalid even when it has also expired, and the
    // client is not told to refresh in vain.
    if (!s.step() || s.optionalInteger(2)) {
        throw ApiError(401, kBadAccessToken);
    }
    if (now() >= s.integer(1)) {
        throw ApiError(401, kExpiredAccessToken);
    }
    // The user is loaded afresh on each call, so a suspension or deletion takes effect with the
    // next request and does not wait for the token to expire.
    auto user = findUserLocked(s.text(0));
    if (!user) {
        throw ApiError(404, kUserNotFound);
    }
    if (user->status != "active") {
        throw ApiError(403, kSuspended);
    }
    return *user;
}

// Picks the subscription that ends last among those already started, with the later insert winning
// a tie. A trial ending on day 3 and a grant ending on day 30 therefore show as the grant. Needs
// _mutex held.
SubscriptionView AccountStore::subscriptionLocked(const User& user) {
    const Millis at = now();
    auto s = _db.prepare(std::string("SELECT ") + rows::kSubscriptionColumns +
                         " FROM subscriptions WHERE user_id = ?1 AND starts_at <= ?2 "
                         "ORDER BY ends_at DESC, rowid DESC LIMIT 1");
    s.bind(1, user.id).bind(2, at);
    SubscriptionView view;
    if (!s.step()) {
        view.status = "inactive";
        view.message = user.trialStartedAt ? "当前没有有效订阅，请选择套餐。"
                                           : "当前没有有效订阅，可开启免费试用。";
        return view;
    }
    view.record = rows::readSubscription(s);
    const bool trial = view.record->status == "trial";
    // The end moment itself no longer counts as running. Expiry is worked out here on each read;
    // the stored status stays "trial" or "active" after the end.
    if (at < view.record->endsAt) {
        view.status = view.record->status;
        view.message = trial ? "免费试用中，到期后请选择套餐继续使用。" : "订阅有效。";
    } else {
        view.status = "expired";
        view.message =
            trial ? "免费试用已结束，请选择套餐继续使用。" : "订阅已到期，请续费后继续使用。";
    }
    return view;
}

SubscriptionView AccountStore::subscription(const User& user) {
    std::lock_guard lock(_mutex);
    return subscriptionLocked(user);
}

std::pair<User, SubscriptionView> AccountStore::activateTrial(const std::string& userId) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    auto user = findUserLocked(userId);
    if (!user) {
        throw ApiError(404, kUserNotFound);
    }
    // The start time stays on the user after the trial ends, which is what limits an account to
    // one trial. The check and the update below share a transaction, so two simultaneous requests
    // cannot both pass.
    if (user->trialStartedAt) {
        throw ApiError(409, "每个账号只能开启一次免费试用。");
    }
    // Only a running paid subscription blocks the trial; an expired one or none at all lets it
    // start.
    if (subscriptionLocked(*user).status == "active") {
        throw ApiError(409, "当前订阅仍然有效，无需开启试用。");
    }
    const Millis at = now();
    const Millis ends = at + _settings.trialLength;
    auto insert = _db.prepare(
        "INSERT INTO subscriptions (id, user_id, status, plan_code, starts_at, ends_at, source) "
        "VALUES (?1, ?2, 'trial', NULL, ?3, ?4, 'trial')");
    insert.bind(1, randomId("sub_")).bind(2, user->id).bind(3, at).bind(4, ends).run();
    auto update =
        _db.prepare("UPDATE users SET trial_started_at = ?1, trial_ends_at = ?2 WHERE id = ?3");
    update.bind(1, at).bind(2, ends).bind(3, user->id).run();
    // The copy in memory gets the same values as the row, so the returned user already shows the
    // trial without being read again.
    user->trialStartedAt = at;
    user->trialEndsAt = ends;
    SubscriptionView view = subscriptionLocked(*user);
    tx.commit();
    return {*user, view};
}

// The new period starts now and is not added to one still running: a 30-day grant made with 10
// days left ends in 30 days, not 40. Earlier rows stay, and subscriptionLocked shows whichever
// ends last.
void AccountStore::grantSubscription(const std::string& userId, const std::string& planCode,
                                     Millis length, const std::string& source) {
    std::lock_guard lock(_mutex);
    Transaction tx(_db);
    const Millis at = now();
    auto insert = _db.prepare(
        "INSERT INTO subscriptions (id, user_id, status, plan_code, starts_at, ends_at, source) "
        "VALUES (?1, ?2, 'active', ?3, ?4, ?5, ?6)");
    insert.bind(1, randomId("sub_")).bind(2, userId).bind(3, planCode).bind(4, at);
    insert.bind(5, at + length).bind(6, source).run();
    // The plan decides how many devices the account may bind.
    auto limit = _db.prepare(
        "UPDATE users SET device_limit = (SELECT device_limit FROM plans WHERE code = ?1) "
        "WHERE id = ?2 AND EXISTS (SELECT 1 FROM plans WHERE code = ?1)");
    // For a plan code that is not in the table the EXISTS test matches no user, so the old limit
    // stays. Without it the subquery would yield NULL, which the NOT NULL column rejects, and the
    // grant would fail.
    limit.bind(1, planCode).bind(2, userId).run();
    tx.commit();
}

}  // namespace quorvane::account_service
