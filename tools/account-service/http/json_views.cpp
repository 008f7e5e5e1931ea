/*
 * Builds the response JSON from store records, one function per shape. The shapes nest: a session
 * holds a user, and a user holds the subscription view passed down with it. Optional values
 * without content are written as null, so their keys stay present, and times go out as isoTime
 * text. Keys appear in the order of assignment, because Json is an ordered type.
 */
#include "http/json_views.h"

#include <algorithm>
#include "support/clock.h"

namespace quorvane::account_service {

namespace {

Json optionalTime(std::optional<Millis> at) {
    return at ? Json(isoTime(*at)) : Json(nullptr);
}

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::string maskFingerprint(std::string_view fingerprint) {
    // Sixteen characters keep 4 at each end around 8 asterisks; forty keep 6 around 28. Under four
    // characters the quarter rounds down to 0 and the whole text is masked. As `keep` is at most a
    // quarter, subtracting twice its value cannot go below zero.
    const std::size_t keep = std::min<std::size_t>(6, fingerprint.size() / 4);
    std::string masked(fingerprint.substr(0, keep));
    masked.append(fingerprint.size() - 2 * keep, '*');
    masked.append(fingerprint.substr(fingerprint.size() - keep));
    return masked;
}

Json subscriptionJson(const User& user, const SubscriptionView& view) {
    // Without a record the fields taken from it are null, while status and message still come from
    // the view.
    const auto& r = view.record;
    Json j;
    j["id"] = r ? Json(r->id) : Json(nullptr);
    j["userId"] = user.id;
    j["status"] = view.status;
    j["planCode"] = r ? optionalText(r->planCode) : Json(nullptr);
    j["startsAt"] = r ? Json(isoTime(r->startsAt)) : Json(nullptr);
    j["endsAt"] = r ? Json(isoTime(r->endsAt)) : Json(nullptr);
    j["source"] = r ? Json(r->source) : Json(nullptr);
    j["message"] = view.message;
    return j;
}

Json userJson(const User& user, const SubscriptionView& view) {
    Json j;
    j["id"] = user.id;
    j["email"] = user.email;
    j["name"] = user.name;
    j["status"] = user.status;
    j["deviceLimit"] = user.deviceLimit;
    j["trialStartedAt"] = optionalTime(user.trialStartedAt);
    j["trialEndsAt"] = optionalTime(user.trialEndsAt);
    j["subscription"] = subscriptionJson(user, view);
    j["createdAt"] = isoTime(user.createdAt);
    return j;
}

Json sessionJson(const User& user, const SubscriptionView& view, const IssuedTokens& tokens,
                 Millis now) {
    Json j;
    j["accessToken"] = tokens.accessToken;
    j["refreshToken"] = tokens.refreshToken;
    j["tokenType"] = "Bearer";
    // Whole seconds, rounded down: 1999 ms left gives 1. A token already past its expiry gives 0,
    // not a negative number.
    j["expiresIn"] = std::max<Millis>(0, (tokens.accessExpiresAt - now) / 1000);
    j["accessTokenExpiresAt"] = isoTime(tokens.accessExpiresAt);
    j["user"] = userJson(user, view);
    return j;
}

Json deviceJson(const Device& device, bool isCurrent) {
    Json j;
    j["id"] = device.id;
    j["deviceName"] = device.name;
    j["devicePlatform"] = device.platform;
    j["deviceFingerprintMasked"] = maskFingerprint(device.fingerprint);
    j["isCurrentDevice"] = isCurrent;
    j["createdAt"] = isoTime(device.createdAt);
    j["lastSeenAt"] = optionalTime(device.lastSeenAt);
    j["revokedAt"] = optionalTime(device.revokedAt);
    return j;
}

Json nodeJson(const Node& node) {
    Json j;
    j["id"] = node.id;
    j["regionCode"] = node.regionCode;
    j["name"] = node.name;
    j["status"] = node.status;
    j["priority"] = node.priority;
    j["capacityScore"] = node.capacityScore();
    j["healthStatus"] = node.healthStatus;
    // An unmeasured latency is null, so it cannot be taken for 0 ms.
    j["latencyMs"] = node.latencyMs ? Json(*node.latencyMs) : Json(nullptr);
    j["loadPercent"] = node.loadPercent;
    j["lastCheckedAt"] = optionalTime(node.checkedAt);
    return j;
}

// Host, port, path and SNI appear here and not in nodeJson, and the user's vlessUuid appears here
// and not in userJson, so those two shapes do not reveal them. The remaining settings are the same
// for every node.
Json connectionConfigJson(const Node& node, const User& user) {
    Json j;
    j["uuid"] = user.vlessUuid;
    j["host"] = node.host;
    j["port"] = node.port;
    j["encryption"] = "none";
    j["security"] = "tls";
    j["type"] = "ws";
    j["path"] = node.path;
    j["sni"] = node.sni;
    j["fp"] = "chrome";
    j["protocol"] = "vlessWs";
    j["relayMode"] = "direct-node";
    return j;
}

Json planJson(const Plan& plan) {
    Json j;
    j["id"] = plan.id;
    j["code"] = plan.code;
    j["name"] = plan.name;
    j["priceAmount"] = plan.priceAmount;
    j["currency"] = plan.currency;
    j["billingInterval"] = plan.billingInterval;
    j["deviceLimit"] = plan.deviceLimit;
    j["trialEnabled"] = plan.trialEnabled;
    j["active"] = plan.active;
    return j;
}

Json announcementJson(const Announcement& a) {
    Json j;
    j["id"] = a.id;
    j["title"] = a.title;
    j["body"] = a.body;
    j["category"] = a.category;
    j["priority"] = a.priority;
    j["surface"] = a.surface;
    j["popup"] = a.popup;
    j["requireAck"] = a.requireAck;
    j["publishedAt"] = isoTime(a.publishedAt);
    return j;
}

}  // namespace quorvane::account_service
