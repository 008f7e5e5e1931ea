/*
 * Carries tunnel operations over a method channel and converts between channel values and JSON. An
 * operation copies the channel, sends its arguments, awaits the reply, checks its shape and
 * decodes it into a model. Connect and disconnect then fill gaps in the snapshot from the node
 * they were given and from the clock, while status adds nothing to what was decoded. An absent
 * reply becomes NotWiredException, the signal on which the adaptive engine falls back.
 */
#include "core/connection_engine/tunnel_adapter.h"

#include <cmath>
#include <limits>

namespace quorvane::core {

using codec::EncodableList;
using codec::EncodableMap;
using codec::EncodableValue;

// Calls itself for list elements and map values, so nested replies are converted whole or not at
// all: one bad key deep inside fails the entire conversion.
Json encodableToJson(const EncodableValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return Json(nullptr);
            } else if constexpr (std::is_same_v<T, codec::ByteList>) {
                // Bytes become an array of numbers, so the way back is not symmetric: the bytes 1
                // and 2 turn into [1, 2], which jsonToEncodable reads as a list of integers.
                Json array = Json::array();
                for (auto byte : v) {
                    array.push_back(byte);
                }
                return array;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                Json array = Json::array();
                for (const auto& element : v) {
                    array.push_back(encodableToJson(element));
                }
                return array;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                Json object = Json::object();
                for (const auto& [key, element] : v) {
                    const std::string* name = key.string();
                    // A key such as the integer 1 is refused and not turned into "1", where it
                    // could collide with a real text key.
                    if (name == nullptr) {
                        throw DecodingError(QStringLiteral("tunnel reply: map key is not text"));
                    }
                    object[*name] = encodableToJson(element);
                }
                return object;
            } else {
                // The remaining alternatives go to the Json constructor as they are. A type added
                // to the variant lands here unless it gets its own branch above.
                return Json(v);
            }
        },
        value.variant());
}

EncodableValue jsonToEncodable(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return EncodableValue();
        case Json::value_t::boolean:
            return EncodableValue(json.get<bool>());
        case Json::value_t::number_integer:
            return EncodableValue(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto n = json.get<std::uint64_t>();
            // Channel integers are signed 64-bit. 9223372036854775807 still fits and stays an
            // integer; 9223372036854775808 becomes a double, and larger values may lose their last
            // digits.
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return EncodableValue(static_cast<std::int64_t>(n));
            }
            return EncodableValue(static_cast<double>(n));
        }
        case Json::value_t::number_float:
            return EncodableValue(json.get<double>());
        case Json::value_t::string:
            return EncodableValue(json.get<std::string>());
        // Only the bytes are taken; a subtype stored with the JSON binary value is not carried
        // over.
        case Json::value_t::binary: {
            const auto& bytes = json.get_binary();
            return EncodableValue(codec::ByteList(bytes.begin(), bytes.end()));
        }
        case Json::value_t::array: {
            EncodableList list;
            for (const auto& element : json) {
                list.push_back(jsonToEncodable(element));
            }
            return EncodableValue(std::move(list));
        }
        case Json::value_t::object: {
            EncodableMap map;
            for (const auto& [key, element] : json.items()) {
                map.insert_or_assign(EncodableValue(key), jsonToEncodable(element));
            }
            return EncodableValue(std::move(map));
        }
    }
    // The switch names every JSON type and has no default label, so this line only covers a value
    // outside the enumeration.
    return EncodableValue();
}

namespace {

// The reply as a JSON object; nothing (null or an empty map) means the host does not carry
// tunnels.
Json replyObject(const EncodableValue& reply, const char* method) {
    if (reply.isNull()) {
        throw NotWiredException();
    }
    // A reply that is neither null nor a map, such as a plain text, is malformed and does not
    // count as a missing host. The method name serves only to make the error text specific.
    const EncodableMap* map = reply.map();
    if (map == nullptr) {
        throw DecodingError(
            QStringLiteral("tunnel reply to %1: expected a map").arg(QLatin1String(method)));
    }
    if (map->empty()) {
        throw NotWiredException();
    }
    // This can still throw DecodingError, when a nested map has a key that is not text.
    return encodableToJson(reply);
}

// A missing key, a null and a number all count as no text. The callers use this to tell whether
// the host really supplied a time.
bool isText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string();
}

EncodableValue text(const QString& value) {
    return EncodableValue(value.toStdString());
}

}  // namespace

MethodChannelTunnelAdapter::MethodChannelTunnelAdapter(messenger::BinaryMessenger* messenger)
    : _channel(messenger, QString::fromLatin1(kChannelName)) {}

EncodableValue MethodChannelTunnelAdapter::connectArguments(const ConnectionRequest& request) {
    const NodeRecord& node = request.node;
    EncodableMap args;
    args[EncodableValue("nodeId")] = text(node.id);
    args[EncodableValue("nodeName")] = text(node.name);
    args[EncodableValue("regionCode")] = text(node.regionCode);
    // The protocol is sent as the user chose it, auto_ included; unlike the simulated engine,
    // nothing here resolves it by region.
    args[EncodableValue("protocol")] = text(wireName(request.preferences.protocol));
    args[EncodableValue("proxyMode")] = text(wireName(request.preferences.proxyMode));
    args[EncodableValue("allowAutoFailover")] =
        EncodableValue(request.preferences.allowAutoFailover);
    // The key is present even without a configuration, with null as its value.
    args[EncodableValue("connectionConfig")] =
        node.connectionConfig ? jsonToEncodable(node.connectionConfig->toJson()) : EncodableValue();
    return EncodableValue(std::move(args));
}

// Every operation copies the channel before it waits, so the adapter may be destroyed while a
// call is in flight.

QCoro::Task<ConnectionSnapshot> MethodChannelTunnelAdapter::connect(ConnectionRequest request) {
    const auto channel = _channel;
    const EncodableValue reply =
        co_await channel.invokeMethod(QStringLiteral("connect"), connectArguments(request));
    const Json json = replyObject(reply, "connect");
    ConnectionSnapshot snapshot = ConnectionSnapshot::fromJson(json);
    // The request was taken by value and lives in the coroutine's frame, so this reference is
    // valid after the wait.
    const NodeRecord& node = request.node;
    snapshot.node = node;
    // Values reported by the host win, and the requested node fills only those that are absent. If
    // the host sends a nodeName but no nodeId, its name is kept and the id comes from the request.
    snapshot.nodeId = snapshot.nodeId.value_or(node.id);
    snapshot.nodeName = snapshot.nodeName.value_or(node.name);
    snapshot.regionCode = snapshot.regionCode.value_or(node.regionCode);
    // Decided from the raw reply, not from the decoded field, so whatever decoding made of a
    // missing or non-text time is replaced: by the current time when the stage is connected, by
    // nothing in other stages.
    if (!isText(json, "connectedAt")) {
        snapshot.connectedAt = snapshot.stage == ConnectionStage::connected
                                   ? std::optional(DateTime::now())
                                   : std::nullopt;
    }
    if (!isText(json, "updatedAt")) {
        snapshot.updatedAt = DateTime::now();
    }
    co_return snapshot;
}

// Unlike connect, this fills in no ids or times, so fields the host leaves out stay as fromJson
// set them.
QCoro::Task<ConnectionSnapshot> MethodChannelTunnelAdapter::status() {
    const auto channel = _channel;
    const EncodableValue reply = co_await channel.invokeMethod(QStringLiteral("status"));
    ConnectionSnapshot snapshot = ConnectionSnapshot::fromJson(replyObject(reply, "status"));
    // The host's status never names a node record; only the ids it reports count.
    snapshot.node.reset();
    co_return snapshot;
}

QCoro::Task<NativeTunnelPreparation> MethodChannelTunnelAdapter::prepare() {
    const auto channel = _channel;
    const EncodableValue reply = co_await channel.invokeMethod(QStringLiteral("prepare"));
    co_return NativeTunnelPreparation::fromJson(replyObject(reply, "prepare"));
}

QCoro::Task<NativeTunnelPreparation> MethodChannelTunnelAdapter::requestPermission() {
    const auto channel = _channel;
    const EncodableValue reply = co_await channel.invokeMethod(QStringLiteral("requestPermission"));
    co_return NativeTunnelPreparation::fromJson(replyObject(reply, "requestPermission"));
}

QCoro::Task<ConnectionSnapshot> MethodChannelTunnelAdapter::disconnect(
    std::optional<NodeRecord> node) {
    const auto channel = _channel;
    EncodableMap args;
    // Without a node the key is still sent, holding null.
    args[EncodableValue("nodeId")] = node ? text(node->id) : EncodableValue();
    const EncodableValue reply =
        co_await channel.invokeMethod(QStringLiteral("disconnect"), EncodableValue(args));
    const Json json = replyObject(reply, "disconnect");
    ConnectionSnapshot snapshot = ConnectionSnapshot::fromJson(json);
    snapshot.node = node;
    // With no node to borrow from, the ids stay as the host reported them.
    if (node) {
        snapshot.nodeId = snapshot.nodeId.value_or(node->id);
        snapshot.nodeName = snapshot.nodeName.value_or(node->name);
        snapshot.regionCode = snapshot.regionCode.value_or(node->regionCode);
    }
    // No clock time is substituted here, whatever the stage: after a disconnect, a connection time
    // exists only if the host named one.
    if (!isText(json, "connectedAt")) {
        snapshot.connectedAt.reset();
    }
    if (!isText(json, "updatedAt")) {
        snapshot.updatedAt = DateTime::now();
    }
    co_return snapshot;
}

namespace {

NetworkBlockState blockStateFrom(const EncodableValue& reply, const char* method) {
    const Json object = replyObject(reply, method);
    // Strict on purpose of accuracy: a missing flag, a null or the number 1 raises DecodingError,
    // so an incomplete reply is not mistaken for "not blocked".
    const auto flag = [&](const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_boolean()) {
            throw DecodingError(QStringLiteral("tunnel reply to %1: %2 is not a boolean")
                                    .arg(QLatin1String(method), QLatin1String(key)));
        }
        return it->get<bool>();
    };
    // The values are positional, in the field order of NetworkBlockState. Both are bool, so
    // swapping them would compile without complaint.
    return {flag("blockOnDrop"), flag("blocked")};
}

// Built outside the coroutine: g++ 12 cannot take a string literal into a coroutine's frame.
EncodableValue blockSetting(bool enabled) {
    return EncodableMap{{"enabled", enabled}};
}

}  // namespace

QCoro::Task<NetworkBlockState> TunnelAdapter::blockStatus() {
    // Thrown inside a coroutine, as the co_return below makes it one, so the caller meets it on
    // awaiting the task.
    throw NotWiredException();
    co_return NetworkBlockState{};
}

QCoro::Task<NetworkBlockState> TunnelAdapter::setBlockOnDrop(bool) {
    throw NotWiredException();
    co_return NetworkBlockState{};
}

QCoro::Task<NetworkBlockState> MethodChannelTunnelAdapter::blockStatus() {
    const auto channel = _channel;
    const EncodableValue reply = co_await channel.invokeMethod(QStringLiteral("blockStatus"));
    co_return blockStateFrom(reply, "blockStatus");
}

QCoro::Task<NetworkBlockState> MethodChannelTunnelAdapter::setBlockOnDrop(bool enabled) {
    const auto channel = _channel;
    const EncodableValue reply =
        co_await channel.invokeMethod(QStringLiteral("setBlockOnDrop"), blockSetting(enabled));
    // The result is the state the host reports in its reply, not an echo of the requested setting.
    co_return blockStateFrom(reply, "setBlockOnDrop");
}

}  // namespace quorvane::core
