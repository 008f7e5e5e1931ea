/*
 * Builds the maps the tunnel handler sends back as success values. The idle reply is also the base
 * of the active status reply, so a key added to it shows up in both; the connected reply is
 * written out separately.
 */
#include "host/tunnel/tunnel_replies.h"

namespace quorvane::tunnel {

using codec::EncodableMap;
using codec::EncodableValue;

EncodableValue IdleReply() {
    return EncodableMap{
        {"stage", "disconnected"},       {"protocol", "auto"},
        {"message", messages::kIdle},    {"connectedAt", EncodableValue()},
        {"latencyMs", EncodableValue()}, {"throughputMbps", EncodableValue()},
        {"nodeId", EncodableValue()},    {"regionCode", EncodableValue()},
    };
}

EncodableValue ConnectedReply(const ConnectedReplyFields& fields) {
    // One time stamp fills both connectedAt and updatedAt, since the connection has just begun.
    return EncodableMap{
        {"stage", "connected"},
        {"protocol", "vlessWs"},
        {"message", fields.message},
        {"sessionId", fields.sessionId},
        {"connectedAt", fields.timeStamp},
        {"updatedAt", fields.timeStamp},
        {"latencyMs", EncodableValue()},
        {"throughputMbps", EncodableValue()},
        {"nodeId", fields.nodeId},
        {"nodeName", fields.nodeName},
        {"regionCode", fields.regionCode},
    };
}

EncodableValue ActiveStatusReply(const std::string& sessionId, const std::string& updatedAt) {
    EncodableValue reply = IdleReply();
    // The pointer needs no null check because IdleReply builds a map every time.
    auto& map = *reply.getIf<EncodableMap>();
    map[EncodableValue("stage")] = "connected";
    map[EncodableValue("protocol")] = "vlessWs";
    map[EncodableValue("message")] = messages::kActive;
    // The idle map has no such key, so this entry and updatedAt are added, while connectedAt,
    // nodeId and regionCode keep their empty values.
    map[EncodableValue("sessionId")] = sessionId;
    map[EncodableValue("updatedAt")] = updatedAt;
    return reply;
}

EncodableValue PreparationReply(bool ready) {
    return EncodableMap{
        {"ready", ready},
        {"permissionRequired", false},
        {"platform", "windows"},
        {"message", ready ? messages::kCoreReady : messages::kCoreMissing},
    };
}

EncodableValue BlockReply(bool blockOnDrop, bool blocked) {
    return EncodableMap{{"blockOnDrop", blockOnDrop}, {"blocked", blocked}};
}

}  // namespace quorvane::tunnel
