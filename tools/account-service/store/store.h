#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/records.h"
#include "support/clock.h"
#include "support/passwords.h"

namespace quorvane::account_service {

// Lifetimes and costs of the account rules. The defaults are what a real deployment uses; tests
// shorten them and inject the clock.
struct StoreSettings {
    Clock now = systemNow;
    Millis accessTokenTtl = 15 * 60 * 1000;
    Millis refreshTokenTtl = 30LL * 24 * 3600 * 1000;
    // A rotated refresh token stays usable this long, so two requests of one client that both
    // saw an expired access token can each refresh without signing the user out.
    Millis refreshReuseGrace = 30 * 1000;
    Millis assignmentTtl = 10 * 60 * 1000;
    Millis trialLength = 3LL * 24 * 3600 * 1000;
    std::int64_t defaultDeviceLimit = 3;
    PasswordCost passwordCost = PasswordCost::Interactive;
    // Shared by every hash and check of this store; a few at once, a short line behind them.
    std::shared_ptr<HashGate> hashGate = std::make_shared<HashGate>(4, 16);
};

struct AssignmentResult {
    Node node;
    std::string token;
    Assignment assignment;
};

struct ProfileGrant {
    Node node;
    User user;
    Millis issuedAt = 0;
};

struct DeviceRegistration {
    Device device;
    bool created = false;
};

// All persistent state of the service, in one SQLite file. Every operation is one transaction and
// the store is safe to use from many threads; the admin command line may use the same file from
// another process at the same time.
class AccountStore {
public:
    AccountStore(const std::filesystem::path& file, StoreSettings settings = {});

    const StoreSettings& settings() const { return _settings; }
    Millis now() const { return _settings.now(); }

    // Accounts and sign-in.
    User createUser(const std::string& email, const std::string& name, const std::string& password);
    std::optional<User> findUserByEmail(const std::string& email);
    std::optional<User> findUser(const std::string& id);
    bool deleteUser(const std::string& email);
    std::pair<User, IssuedTokens> signUp(const std::string& email, const std::string& name,
                                         const std::string& password);
    std::pair<User, IssuedTokens> logIn(const std::string& email, const std::string& password);
    std::pair<User, IssuedTokens> refresh(const std::string& refreshToken);
    // The user behind an access token; ApiError 401 for a bad or expired token, 404 "User not
    // found" when the account is gone.
    User authenticate(const std::string& accessToken);

    // Subscription and trial.
    SubscriptionView subscription(const User& user);
    std::pair<User, SubscriptionView> activateTrial(const std::string& userId);
    void grantSubscription(const std::string& userId, const std::string& planCode, Millis length,
                           const std::string& source);

    // Devices.
    std::vector<Device> devices(const std::string& userId);
    std::optional<Device> activeDevice(const std::string& userId, const std::string& fingerprint);
    DeviceRegistration registerDevice(const std::string& userId, const std::string& fingerprint,
                                      const std::string& name, const std::string& platform);
    Device revokeDevice(const std::string& userId, const std::string& deviceId);
    void touchDevice(const std::string& userId, const std::string& fingerprint);

    // Nodes.
    std::vector<Node> nodes();
    std::optional<Node> node(const std::string& id);
    void upsertNode(const Node& node);
    bool setNodeStatus(const std::string& id, const std::string& status);
    void saveMeasurement(const std::string& id, const std::string& healthStatus,
                         std::optional<std::int64_t> latencyMs, std::int64_t loadPercent,
                         Millis checkedAt);
    std::optional<Node> recommendedNode(const std::string& userId);
    AssignmentResult assignNode(const User& user, const std::optional<std::string>& nodeId,
                                const std::optional<std::string>& regionCode,
                                const std::optional<std::string>& fingerprint, bool forceReassign);
    ProfileGrant connectProfile(const User& user, const std::string& assignmentToken,
                                const std::optional<std::string>& fingerprint);

    // Plans, announcements, releases.
    std::vector<Plan> plans();
    std::optional<Plan> plan(const std::string& code);
    void upsertPlan(const Plan& plan);
    std::vector<Announcement> announcements();
    Announcement postAnnouncement(Announcement announcement);
    bool removeAnnouncement(const std::string& id);
    // Grows with every change to the announcements, whichever process made it.
    std::int64_t announcementsRevision();
    std::vector<Release> releases();
    std::optional<Release> release(const std::string& platform);
    void upsertRelease(const Release& release);

private:
    IssuedTokens issueTokensLocked(const std::string& userId, const std::string& sessionId);
    SubscriptionView subscriptionLocked(const User& user);
    std::optional<User> findUserLocked(const std::string& id);
    std::optional<User> findUserByEmailLocked(const std::string& email);
    std::optional<Device> activeDeviceLocked(const std::string& userId,
                                             const std::string& fingerprint);
    std::vector<Node> nodesLocked();
    std::optional<Node> nodeLocked(const std::string& id);
    void requireDeviceLocked(const std::string& userId,
                             const std::optional<std::string>& fingerprint);
    void migrate();

    StoreSettings _settings;
    std::mutex _mutex;
    Database _db;
};

// Picks the node for an assignment: the asked node while it is usable and no reassignment is
// wanted, else the best other usable node, preferring the asked region. None when nothing is
// usable.
std::optional<Node> chooseNode(const std::vector<Node>& nodes,
                               const std::optional<std::string>& nodeId,
                               const std::optional<std::string>& regionCode, bool forceReassign);

// Lower is better: latency first, then load, with priority as a head start.
std::int64_t nodeScore(const Node& node);

}  // namespace quorvane::account_service
