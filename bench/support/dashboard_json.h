#pragma once

// Dashboard answers of a realistic size, as the account service sends them: nodes with their
// health and connection settings, devices with dates, announcements with every optional key.

#include <nlohmann/json.hpp>

#include <string>

namespace quorvane::bench {

using Json = nlohmann::ordered_json;

Json NodeJson(int index);
Json NodesJson(int count);
Json DevicesJson(int count);
Json AnnouncementsJson(int count);
Json PlansJson();
Json UserJson(int deviceLimit = 3);
Json SubscriptionJson();

}  // namespace quorvane::bench
