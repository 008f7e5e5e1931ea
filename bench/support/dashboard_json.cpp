/*
 * Builds synthetic dashboard data in which each varying field is computed from the item's index,
 * mostly with remainders, so equal arguments give equal JSON on every run. The list builders call
 * a per-item recipe in a loop, and the user object embeds the subscription object. No clock,
 * random source or mutable state is involved, so the functions can be called in any order. Json is
 * the ordered variant, so keys are kept in the order written here.
 */
#include "support/dashboard_json.h"

#include <array>

namespace quorvane::bench {

namespace {

// Parallel to kRegionNames: one index picks both the code and the display name, so the two arrays
// must keep the same length and order.
constexpr std::array<const char*, 10> kRegions = {"hk", "jp", "sg", "us", "de",
                                                  "gb", "kr", "tw", "fr", "ca"};
constexpr std::array<const char*, 10> kRegionNames = {
    "香港", "东京", "新加坡", "洛杉矶", "法兰克福", "伦敦", "首尔", "台北", "巴黎", "多伦多"};

// Pads 0 to 9 with a zero for use in timestamps and fingerprints. Callers pass 0 to 99; a larger
// value would come out wider than two characters.
std::string twoDigits(int value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

}  // namespace

// The index must not be negative, since it is cast to an unsigned type to pick the region. Index
// 10 wraps to the first region and gives id "hk-11", a name ending in 2, latency 20 + 370 % 280 =
// 110 and load 110 % 100 = 10. Index 0 and every 13th after it are degraded.
Json NodeJson(int index) {
    const std::size_t region = static_cast<std::size_t>(index) % kRegions.size();
    const std::string id = std::string(kRegions[region]) + "-" + std::to_string(index + 1);
    // Each inner pair starts with a string, which makes the library build an object rather than an
    // array. Adding the index to a twelve-digit number keeps the last uuid group at twelve digits.
    return Json{{"id", id},
                {"regionCode", kRegions[region]},
                {"name", std::string(kRegionNames[region]) + " " + std::to_string(index / 10 + 1)},
                {"status", "active"},
                {"priority", index % 7},
                {"capacityScore", 40 + index % 60},
                {"healthStatus", index % 13 == 0 ? "degraded" : "healthy"},
                {"latencyMs", 20 + (index * 37) % 280},
                {"loadPercent", (index * 11) % 100},
                {"availability", "available"},
                {"checkedAt", "2026-12-15T09:" + twoDigits(index % 60) + ":00Z"},
                {"connectionConfig",
                 Json{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-" + std::to_string(100000000000 + index)},
                      {"host", id + ".edge.quorvane.net"},
                      {"port", 443},
                      {"encryption", "none"},
                      {"security", "tls"},
                      {"type", "ws"},
                      {"path", "/ws/" + id},
                      {"sni", id + ".edge.quorvane.net"},
                      {"fp", "chrome"},
                      {"protocol", "vlessWs"},
                      {"relayMode", "direct-node"}}}};
}

Json NodesJson(int count) {
    // Starting from an explicit array makes a count of zero yield [] instead of null.
    Json nodes = Json::array();
    for (int i = 0; i < count; ++i) {
        nodes.push_back(NodeJson(i));
    }
    return nodes;
}

Json DevicesJson(int count) {
    Json devices = Json::array();
    for (int i = 0; i < count; ++i) {
        // The first device alone is the current one. Fingerprints repeat after 100 devices,
        // because only i % 100 varies in them; ids stay unique. The i % 5 must stay a single
        // digit, as it completes the day, 10 to 14.
        Json device{{"id", "device-" + std::to_string(i + 1)},
                    {"deviceName", "WINDOWS device " + std::to_string(i + 1)},
                    {"devicePlatform", i % 3 == 0 ? "android" : "windows"},
                    {"deviceFingerprint",
                     "quorvane-" + std::string(24, 'a') + twoDigits(i % 100) + "0123456"},
                    {"isCurrentDevice", i == 0},
                    {"lastSeenAt", "2026-12-1" + std::to_string(i % 5) + "T08:30:00Z"}};
        // The key is absent, not null, on devices that are not revoked. The 10th, 20th and so on
        // get it, so the current device at index 0 never does.
        if (i % 10 == 9) {
            device["revokedAt"] = "2026-12-01T00:00:00Z";
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

Json AnnouncementsJson(int count) {
    Json announcements = Json::array();
    for (int i = 0; i < count; ++i) {
        // Days run from 01 to 14 and then wrap: i = 13 gives 14, i = 14 gives 01 again. Only the
        // first item pops up, and the first three are unread.
        announcements.push_back(Json{
            {"id", "announcement-" + std::to_string(i + 1)},
            {"title", "服务更新 " + std::to_string(i + 1)},
            {"body",
             "香港与东京节点将在本周末进行例行维护，维护期间连接可能短暂中断，请提前切换地区。"},
            {"category", "maintenance"},
            {"priority", i % 4 == 0 ? "high" : "normal"},
            {"surface", "notices"},
            {"popup", i == 0},
            {"requireAck", false},
            {"unread", i < 3},
            {"publishedAt", "2026-12-" + twoDigits(1 + i % 14) + "T10:00:00Z"}});
    }
    return announcements;
}

Json PlansJson() {
    return Json::array({Json{{"id", "plan-monthly"},
                             {"code", "monthly"},
                             {"name", "月度套餐"},
                             {"priceAmount", 2800},
                             {"currency", "cny"},
                             {"billingInterval", "monthly"},
                             {"deviceLimit", 3},
                             {"trialEnabled", true},
                             {"active", true}},
                        Json{{"id", "plan-yearly"},
                             {"code", "yearly"},
                             {"name", "年度套餐"},
                             {"priceAmount", 26800},
                             {"currency", "cny"},
                             {"billingInterval", "yearly"},
                             {"deviceLimit", 5},
                             {"trialEnabled", false},
                             {"active", true}}});
}

Json SubscriptionJson() {
    // The userId matches the id in UserJson, and the planCode matches the code of the first plan
    // in PlansJson; change them together.
    return Json{{"id", "sub-1"},
                {"userId", "user-1"},
                {"status", "active"},
                {"planCode", "monthly"},
                {"startsAt", "2026-12-01T00:00:00Z"},
                {"endsAt", "2027-01-01T00:00:00Z"},
                {"source", "purchase"}};
}

// The limit is taken from the caller and is not derived from the subscribed plan, so a value other
// than 3 differs from the monthly plan's deviceLimit.
Json UserJson(int deviceLimit) {
    return Json{{"id", "user-1"},
                {"email", "demo@quorvane.local"},
                {"name", "Demo"},
                {"status", "active"},
                {"deviceLimit", deviceLimit},
                {"trialStartedAt", "2026-11-01T00:00:00Z"},
                {"trialEndsAt", "2026-11-04T00:00:00Z"},
                {"subscription", SubscriptionJson()}};
}

}  // namespace quorvane::bench
