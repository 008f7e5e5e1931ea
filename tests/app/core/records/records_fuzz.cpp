// Fuzz entry for the records decoded from the account service's JSON answers. The first byte
// picks what the rest is decoded as (one record, a list of records, a whole dashboard); the rest
// is the answer's JSON text. Decoding may fail only with DecodingError, and a record with a JSON
// form reads back to the same JSON from what it writes (a stored sign-in survives a restart).
#include <cstdlib>

#include "core/models.h"
#include "support/fuzz/fuzz_entry.h"

namespace {

using namespace quorvane::core;

template <typename T>
void roundTrip(const T& record) {
    const Json written = record.toJson();
    const Json reread = T::fromJson(Json::parse(written.dump())).toJson();
    if (reread != written) {
        std::abort();
    }
}

void useUser(const UserProfile& user) {
    roundTrip(user);
    (void)user.trialActiveAt(DateTime::fromMillisecondsSinceEpoch(1735689599000, true));
}

void decode(unsigned kind, const Json& json) {
    switch (kind) {
        case 0:
            roundTrip(AuthSession::fromJson(json));
            break;
        case 1:
            useUser(UserProfile::fromJson(json));
            break;
        case 2:
            roundTrip(SubscriptionSummary::fromJson(json));
            break;
        case 3: {
            const NodeRecord node = NodeRecord::fromJson(json);
            roundTrip(node);
            if (node.connectionConfig) {
                roundTrip(*node.connectionConfig);
            }
            break;
        }
        case 4:
            roundTrip(NodeConnectionConfig::fromJson(json));
            break;
        case 5:
            roundTrip(AssignedNodeRecord::fromJson(json).node);
            break;
        case 6:
            roundTrip(NodeConnectionProfile::fromJson(json).connectionConfig);
            break;
        case 7:
            for (const PlanRecord& plan : decodeList<PlanRecord>(json)) {
                (void)plan.formattedPrice();
            }
            break;
        case 8:
            (void)decodeList<DeviceRecord>(json);
            break;
        case 9:
            (void)decodeList<AnnouncementRecord>(json);
            break;
        case 10:
            (void)ReleaseManifest::fromJson(json).channelFor(QStringLiteral("windows"));
            break;
        case 11:
            (void)ReleaseChannel::fromJson(json);
            break;
        case 12:
            for (const NodeRecord& node : decodeList<NodeRecord>(json)) {
                roundTrip(node);
            }
            break;
        default: {
            // The pieces of one dashboard, each under the name of the answer it comes from.
            if (!json.is_object()) {
                break;
            }
            DashboardState dashboard;
            if (const auto me = json.find("me"); me != json.end()) {
                dashboard.profile = UserProfile::fromJson(*me);
                useUser(dashboard.profile);
            }
            if (const auto it = json.find("subscription"); it != json.end()) {
                dashboard.subscription = SubscriptionSummary::fromJson(*it);
            }
            if (const auto it = json.find("devices"); it != json.end()) {
                for (DeviceRecord& device : decodeList<DeviceRecord>(*it)) {
                    if (device.isActive()) {
                        dashboard.devices.append(std::move(device));
                    }
                }
            }
            if (const auto it = json.find("plans"); it != json.end()) {
                dashboard.plans = decodeList<PlanRecord>(*it);
            }
            if (const auto it = json.find("nodes"); it != json.end()) {
                dashboard.nodes = decodeList<NodeRecord>(*it);
            }
            if (const auto it = json.find("announcements"); it != json.end()) {
                dashboard.announcements = decodeList<AnnouncementRecord>(*it);
            }
            if (const auto it = json.find("recommended"); it != json.end() && !it->is_null()) {
                dashboard.assignedNode = AssignedNodeRecord::fromJson(*it);
            }
            break;
        }
    }
}

}  // namespace

QUORVANE_DEFINE_FUZZ_ENTRY(quorvaneFuzzRecords) {
    if (size == 0) {
        return 0;
    }
    // Read as the client reads answers: what is not JSON (a number out of range included) is
    // refused before any record sees it.
    const Json json = Json::parse(data + 1, data + size, nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    try {
        decode(data[0] % 14, json);
    } catch (const DecodingError&) {
        // A malformed answer is refused; anything else thrown is a finding.
    }
    return 0;
}
