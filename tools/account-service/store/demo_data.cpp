/*
 * Fills a store with a starting catalog of nodes, plans, a release and a welcome announcement, and
 * on request with two demo accounts. Each entry is looked up before it is written, so running the
 * seeding again adds what is missing and leaves existing entries as they are. seedDemo runs
 * seedCatalog first because the subscription it grants refers to one of the seeded plans.
 */
#include "store/demo_data.h"
#include "support/random.h"

namespace quorvane::account_service {

namespace {

// The LL suffix keeps the arithmetic in 64 bits. A day is 86,400,000 ms, and the 30 days granted
// below come to 2,592,000,000, more than a 32-bit int can hold.
constexpr Millis kDay = 24LL * 3600 * 1000;

Node demoNode(const char* id, const char* region, const char* name, std::int64_t priority,
              std::int64_t latency, std::int64_t load, const char* status = "active") {
    Node n;
    n.id = id;
    n.regionCode = region;
    n.name = name;
    n.status = status;
    n.priority = priority;
    n.baseLatencyMs = latency;
    n.loadPercent = load;
    // An offline node gets no latencyMs, whatever latency was passed in; that number is kept only
    // as baseLatencyMs.
    if (n.status == "offline") {
        n.healthStatus = "offline";
    } else {
        // Load decides the health of any other node, with 90 already counting as degraded: de-01
        // at 93 is degraded, hk-02 at 67 is healthy.
        n.healthStatus = load >= 90 ? "degraded" : "healthy";
        n.latencyMs = latency;
    }
    // Reserved example names: nothing here may resolve to a real host.
    n.host = std::string(id) + ".edge.quorvane.example";
    n.port = 443;
    n.path = "/ws";
    n.sni = n.host;
    return n;
}

Plan demoPlan(const char* code, const char* name, std::int64_t price, const char* interval,
              std::int64_t devices, bool trial) {
    Plan p;
    // The id is derived from the code, as in plan_starter-monthly, while lookups and grants in
    // this code use the bare code.
    p.id = std::string("plan_") + code;
    p.code = code;
    p.name = name;
    p.priceAmount = price;
    p.currency = "cny";
    p.billingInterval = interval;
    p.deviceLimit = devices;
    p.trialEnabled = trial;
    p.active = true;
    return p;
}

}  // namespace

void seedCatalog(AccountStore& store, const std::string& releaseVersion) {
    const std::vector<Node> nodes = {
        demoNode("hk-01", "HK", "香港 01", 3, 38, 42),
        demoNode("hk-02", "HK", "香港 02", 2, 45, 67),
        demoNode("jp-01", "JP", "东京 01", 2, 62, 35),
        demoNode("sg-01", "SG", "新加坡 01", 1, 78, 51),
        demoNode("us-west-01", "US", "洛杉矶 01", 1, 156, 28),
        demoNode("de-01", "DE", "法兰克福 01", 0, 212, 93),
        demoNode("kr-01", "KR", "首尔 01", 1, 55, 0, "offline"),
    };
    for (const Node& n : nodes) {
        if (!store.node(n.id)) {
            // The list is const, so a copy takes the time stamp. It is set only for nodes about to
            // be stored, which leaves the recorded check time of existing ones alone.
            Node measured = n;
            measured.checkedAt = store.now();
            store.upsertNode(measured);
        }
    }
    const std::vector<Plan> plans = {
        demoPlan("starter-monthly", "入门月付", 2800, "monthly", 3, true),
        demoPlan("pro-quarterly", "进阶季付", 7800, "quarterly", 5, true),
        demoPlan("family-yearly", "家庭年付", 26800, "yearly", 8, false),
    };
    for (const Plan& p : plans) {
        if (!store.plan(p.code)) {
            store.upsertPlan(p);
        }
    }
    // An existing windows release wins over the releaseVersion argument, so seeding again with a
    // newer version does not change it.
    if (!store.release("windows")) {
        Release r;
        r.platform = "windows";
        r.latestVersion = releaseVersion;
        r.minimumSupportedVersion = "1.0.0";
        r.forceUpgrade = false;
        r.rolloutPercent = 100;
        r.releasePhase = "stable";
        store.upsertRelease(r);
    }
    // Tested on the whole list and not by title: any announcement at all suppresses this one, and
    // it is posted again if a later run finds none.
    if (store.announcements().empty()) {
        Announcement a;
        a.title = "欢迎使用 Quorvane";
        a.body = "新用户可在套餐页开启 3 天免费试用；连接前请先在设备页登记本机。";
        a.category = "general";
        a.priority = "normal";
        a.surface = "notices";
        store.postAnnouncement(a);
    }
}

std::vector<DemoAccount> seedDemo(AccountStore& store, const std::string& releaseVersion,
                                  const std::optional<std::string>& password) {
    seedCatalog(store, releaseVersion);
    // One secret serves both accounts, either the given password or a random token made for this
    // run.
    const std::string secret = password.value_or(randomToken(9));
    std::vector<DemoAccount> accounts;

    DemoAccount subscribed{"demo@quorvane.local", "演示用户", "",
                           "subscribed to starter-monthly for 30 days"};
    if (!store.findUserByEmail(subscribed.email)) {
        const User user = store.createUser(subscribed.email, subscribed.name, secret);
        store.grantSubscription(user.id, "starter-monthly", 30 * kDay, "demo");
        // Filled in only when the account was created just now. For an account that already
        // existed, the secret of this run is not its password and must not be reported as such.
        subscribed.password = secret;
    }
    accounts.push_back(subscribed);

    DemoAccount fresh{"trial@quorvane.local", "试用用户", "",
                      "no subscription yet; the free trial is still available"};
    // Created without a grant, unlike the account above, so that the trial can be tried out with
    // it.
    if (!store.findUserByEmail(fresh.email)) {
        store.createUser(fresh.email, fresh.name, secret);
        fresh.password = secret;
    }
    accounts.push_back(fresh);
    return accounts;
}

}  // namespace quorvane::account_service
