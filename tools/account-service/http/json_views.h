#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "store/records.h"

// The JSON shapes the client reads, with keys in the order the client's records list them.
namespace quorvane::account_service {

using Json = nlohmann::ordered_json;

Json subscriptionJson(const User& user, const SubscriptionView& view);
Json userJson(const User& user, const SubscriptionView& view);
Json sessionJson(const User& user, const SubscriptionView& view, const IssuedTokens& tokens,
                 Millis now);
Json deviceJson(const Device& device, bool isCurrent);
Json nodeJson(const Node& node);
Json connectionConfigJson(const Node& node, const User& user);
Json planJson(const Plan& plan);
Json announcementJson(const Announcement& announcement);

// Shows enough of a fingerprint to tell devices apart and never the whole of it: at most a
// quarter from each end, never more than six characters, the rest as asterisks.
std::string maskFingerprint(std::string_view fingerprint);

}  // namespace quorvane::account_service
