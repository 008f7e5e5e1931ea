/*
 * Turns the connection values into JSON and back, and gives their wire names and display labels.
 * Writing goes field by field, with null for what is absent. Reading goes through a Reader around
 * one JSON object, whose typed methods, except the one for dates, raise DecodingError for a
 * mistyped field. Enum texts then pass through fromName, which falls back to the first value
 * instead of raising. Nested records are read by their own fromJson, so an error in an inner
 * snapshot leaves the outer call too.
 */
#include "core/connection_models.h"

#include <cmath>
#include <limits>

namespace quorvane::core {

namespace {

// A field of the wrong type spoils the whole record.
[[noreturn]] void wrongType(const char* record, const char* key, const char* expected) {
    // The message names the record and the field, as in "ConnectionSnapshot.latencyMs: expected a
    // number"; the value itself is left out.
    throw DecodingError(
        QStringLiteral("%1.%2: expected %3")
            .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

// Reads one object; a missing key and a null value both mean "absent".
class Reader {
public:
    // The JSON is kept by reference and the record name by pointer, so both must outlive the
    // reader. Checking for an object once here lets the methods below look up keys without testing
    // again.
    Reader(const Json& json, const char* record) : _json(json), _record(record) {
        if (!json.is_object()) {
            throw DecodingError(
                QStringLiteral("%1: expected a JSON object").arg(QLatin1String(record)));
        }
    }

    const Json* value(const char* key) const {
        const auto it = _json.find(key);
        if (it == _json.end() || it->is_null()) {
            return nullptr;
        }
        return &*it;
    }

    std::optional<QString> text(const char* key) const {
        const Json* v = value(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        if (!v->is_string()) {
            wrongType(_record, key, "a string");
        }
        return QString::fromStdString(v->get_ref<const std::string&>());
    }

    std::optional<bool> boolean(const char* key) const {
        const Json* v = value(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        if (!v->is_boolean()) {
            wrongType(_record, key, "a boolean");
        }
        return v->get<bool>();
    }

    std::optional<double> number(const char* key) const {
        const Json* v = value(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        if (!v->is_number()) {
            wrongType(_record, key, "a number");
        }
        return v->get<double>();
    }

    // A number truncated toward zero. Integers are taken as they are so large ones keep every
    // digit; a fractional value that is not finite has no integer and is a wrong value.
    std::optional<std::int64_t> truncatedInteger(const char* key) const {
        const Json* v = value(key);
        if (v == nullptr) {
            return std::nullopt;
        }
        // The unsigned case has to come first, because is_number_integer is true for unsigned
        // values too. Beyond the signed range the result is clamped: 9223372036854775808 gives
        // 9223372036854775807 rather than a negative number.
        if (v->is_number_unsigned()) {
            const auto n = v->get<std::uint64_t>();
            return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(n);
        }
        if (v->is_number_integer()) {
            return v->get<std::int64_t>();
        }
        if (!v->is_number_float()) {
            wrongType(_record, key, "a number");
        }
        const double d = v->get<double>();
        if (!std::isfinite(d)) {
            wrongType(_record, key, "a finite number");
        }
        // As a double this literal rounds up to 2^63, one above the largest int64. Comparing with
        // >= therefore stops the values too large for the cast, which would be undefined, and the
        // lower limit, exactly -2^63, is itself the smallest int64.
        constexpr double kLimit = 9223372036854775807.0;
        if (d >= kLimit) {
            return std::numeric_limits<std::int64_t>::max();
        }
        if (d <= -kLimit) {
            return std::numeric_limits<std::int64_t>::min();
        }
        // 12.9 gives 12 and -12.9 gives -12.
        return static_cast<std::int64_t>(std::trunc(d));
    }

    // Text that parses as a date gives that date; anything else gives none.
    std::optional<DateTime> date(const char* key) const {
        const Json* v = value(key);
        // A wrong type is not an error here, unlike in the readers above: a number under a date
        // key counts as absent and the rest of the record is still read.
        if (v == nullptr || !v->is_string()) {
            return std::nullopt;
        }
        return DateTime::parseIso8601(QString::fromStdString(v->get_ref<const std::string&>()));
    }

private:
    const Json& _json;
    const char* _record;
};

// Writing null keeps the key in the output, and Reader::value turns it back into an absent value,
// so an empty optional survives the round trip.
Json textOrNull(const std::optional<QString>& value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json dateOrNull(const std::optional<DateTime>& value) {
    return value ? Json(value->toIso8601String().toStdString()) : Json(nullptr);
}

}  // namespace

// fromName compares against these texts when reading, so a changed text no longer matches records
// written with the old one, and they fall back to the first value.
QString wireName(ConnectionStage stage) {
    switch (stage) {
        case ConnectionStage::disconnected:
            return QStringLiteral("disconnected");
        case ConnectionStage::connecting:
            return QStringLiteral("connecting");
        case ConnectionStage::connected:
            return QStringLiteral("connected");
        case ConnectionStage::disconnecting:
            return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; without
    // it the function would end with no result.
    return QStringLiteral("disconnected");
}

QString wireName(TunnelProtocol protocol) {
    switch (protocol) {
        case TunnelProtocol::auto_:
            return QStringLiteral("auto");
        case TunnelProtocol::wireGuard:
            return QStringLiteral("wireGuard");
        case TunnelProtocol::vlessWs:
            return QStringLiteral("vlessWs");
        case TunnelProtocol::reality:
            return QStringLiteral("reality");
    }
    return QStringLiteral("auto");
}

QString wireName(ProxyMode mode) {
    return mode == ProxyMode::global ? QStringLiteral("global") : QStringLiteral("smart");
}

namespace {

// Searches by writing each candidate with wireName and comparing, so reading and writing share one
// set of texts. An absent or unknown name gives the first array element, so the order of the kAll
// arrays decides the fallback: "reality" gives reality, while "Reality" matches nothing and gives
// auto_.
template <typename Enum, std::size_t N>
Enum fromName(const Enum (&values)[N], const std::optional<QString>& name) {
    if (name) {
        for (Enum value : values) {
            if (wireName(value) == *name) {
                return value;
            }
        }
    }
    return values[0];
}

}  // namespace

ConnectionStage connectionStageFromName(const std::optional<QString>& name) {
    return fromName(kAllConnectionStages, name);
}

TunnelProtocol tunnelProtocolFromName(const std::optional<QString>& name) {
    return fromName(kAllTunnelProtocols, name);
}

ProxyMode proxyModeFromName(const std::optional<QString>& name) {
    return fromName(kAllProxyModes, name);
}

// These texts are for display; nothing here reads them back, so rewording one leaves stored
// records readable, which is not true of wireName.
QString connectionStageLabel(ConnectionStage stage) {
    switch (stage) {
        case ConnectionStage::disconnected:
            return QStringLiteral("未连接");
        case ConnectionStage::connecting:
            return QStringLiteral("连接中");
        case ConnectionStage::connected:
            return QStringLiteral("已连接");
        case ConnectionStage::disconnecting:
            return QStringLiteral("断开中");
    }
    return QStringLiteral("未连接");
}

QString protocolLabel(TunnelProtocol protocol) {
    switch (protocol) {
        case TunnelProtocol::auto_:
            return QStringLiteral("自动");
        case TunnelProtocol::wireGuard:
            return QStringLiteral("WireGuard");
        case TunnelProtocol::vlessWs:
            return QStringLiteral("VLESS");
        case TunnelProtocol::reality:
            return QStringLiteral("Reality");
    }
    return QStringLiteral("自动");
}

QString proxyModeLabel(ProxyMode mode) {
    return mode == ProxyMode::global ? QStringLiteral("全局代理") : QStringLiteral("智能代理");
}

// --- ConnectionSnapshot -----------------------------------------------------------------------

Json ConnectionSnapshot::toJson() const {
    Json json = Json::object();
    json["stage"] = wireName(stage).toStdString();
    json["node"] = node ? node->toJson() : Json(nullptr);
    json["protocol"] = wireName(protocol).toStdString();
    json["sessionId"] = textOrNull(sessionId);
    json["nodeId"] = textOrNull(nodeId);
    json["nodeName"] = textOrNull(nodeName);
    json["regionCode"] = textOrNull(regionCode);
    json["connectedAt"] = dateOrNull(connectedAt);
    json["updatedAt"] = dateOrNull(updatedAt);
    json["latencyMs"] = latencyMs ? Json(*latencyMs) : Json(nullptr);
    json["throughputMbps"] = throughputMbps ? Json(*throughputMbps) : Json(nullptr);
    json["message"] = textOrNull(message);
    return json;
}

ConnectionSnapshot ConnectionSnapshot::fromJson(const Json& json) {
    const Reader r(json, "ConnectionSnapshot");
    ConnectionSnapshot s;
    // Two kinds of bad input part ways here: a stage that is a number raises DecodingError in
    // text(), while an unknown string quietly becomes disconnected.
    s.stage = connectionStageFromName(r.text("stage"));
    if (const Json* node = r.value("node"); node != nullptr && node->is_object()) {
        // An error raised while reading the node is not caught here, so it ends the read of the
        // whole snapshot.
        s.node = NodeRecord::fromJson(*node);
    }
    s.protocol = tunnelProtocolFromName(r.text("protocol"));
    s.sessionId = r.text("sessionId");
    s.nodeId = r.text("nodeId");
    s.nodeName = r.text("nodeName");
    s.regionCode = r.text("regionCode");
    s.connectedAt = r.date("connectedAt");
    s.updatedAt = r.date("updatedAt");
    s.latencyMs = r.truncatedInteger("latencyMs");
    s.throughputMbps = r.number("throughputMbps");
    s.message = r.text("message");
    return s;
}

ConnectionSnapshot idleConnectionSnapshot() {
    return ConnectionSnapshot{};
}

ConnectionSnapshot simulatedIdleSnapshot() {
    ConnectionSnapshot s;
    s.message = QStringLiteral("当前未连接。");
    return s;
}

// --- ConnectionPreferences --------------------------------------------------------------------

ConnectionPreferences ConnectionPreferences::copyWith(std::optional<TunnelProtocol> newProtocol,
                                                      std::optional<bool> newAllowAutoFailover,
                                                      std::optional<ProxyMode> newProxyMode) const {
    // The braces fill the fields by position, so the order must follow the declaration: protocol,
    // allowAutoFailover, proxyMode. An empty argument keeps the current value; false is a real
    // value and replaces true.
    return ConnectionPreferences{newProtocol.value_or(protocol),
                                 newAllowAutoFailover.value_or(allowAutoFailover),
                                 newProxyMode.value_or(proxyMode)};
}

Json ConnectionPreferences::toJson() const {
    Json json = Json::object();
    json["protocol"] = wireName(protocol).toStdString();
    json["allowAutoFailover"] = allowAutoFailover;
    json["proxyMode"] = wireName(proxyMode).toStdString();
    return json;
}

ConnectionPreferences ConnectionPreferences::fromJson(const Json& json) {
    const Reader r(json, "ConnectionPreferences");
    ConnectionPreferences p;
    p.protocol = tunnelProtocolFromName(r.text("protocol"));
    // Repeats the struct's default, because value_or overwrites the field; the two have to agree,
    // or a record without the key differs from a fresh one.
    p.allowAutoFailover = r.boolean("allowAutoFailover").value_or(true);
    p.proxyMode = proxyModeFromName(r.text("proxyMode"));
    return p;
}

// --- NativeTunnelPreparation ------------------------------------------------------------------

Json NativeTunnelPreparation::toJson() const {
    Json json = Json::object();
    json["ready"] = ready;
    json["permissionRequired"] = permissionRequired;
    json["platform"] = platform.toStdString();
    json["message"] = message.toStdString();
    return json;
}

NativeTunnelPreparation NativeTunnelPreparation::fromJson(const Json& json) {
    const Reader r(json, "NativeTunnelPreparation");
    NativeTunnelPreparation p;
    p.ready = r.boolean("ready").value_or(false);
    p.permissionRequired = r.boolean("permissionRequired").value_or(false);
    // Passing the field's own value as the fallback keeps the struct's default when the key is
    // absent.
    p.platform = r.text("platform").value_or(p.platform);
    p.message = r.text("message").value_or(p.message);
    return p;
}

const ConnectionEngineDescriptor& connectionEngineDescriptor() {
    // Built once, on the first call, and shared by later callers, which is why a reference can be
    // returned. The list is copied from kAllTunnelProtocols, so a protocol added there shows up
    // here.
    static const ConnectionEngineDescriptor descriptor{
        QStringLiteral("Adaptive launch engine"),
        QList<TunnelProtocol>(std::begin(kAllTunnelProtocols), std::end(kAllTunnelProtocols))};
    return descriptor;
}

// --- ConnectionStateCache ---------------------------------------------------------------------

Json ConnectionStateCache::toJson() const {
    Json json = Json::object();
    json["ownerUserId"] = textOrNull(ownerUserId);
    json["selectedNodeId"] = textOrNull(selectedNodeId);
    json["preferences"] = preferences.toJson();
    // Starting from an array makes an empty history come out as [] rather than null.
    Json recent = Json::array();
    for (const auto& snapshot : recentConnections) {
        recent.push_back(snapshot.toJson());
    }
    json["recentConnections"] = std::move(recent);
    return json;
}

ConnectionStateCache ConnectionStateCache::fromJson(const Json& json) {
    const Reader r(json, "ConnectionStateCache");
    ConnectionStateCache cache;
    if (const Json* recent = r.value("recentConnections")) {
        if (!recent->is_array()) {
            wrongType("ConnectionStateCache", "recentConnections", "an array");
        }
        // Elements that are not objects are skipped: one odd entry should not cost the rest.
        for (const auto& element : *recent) {
            if (element.is_object()) {
                // An object with a mistyped field still raises and costs the whole cache, not just
                // this entry. With [5, {}] the 5 is skipped and {} gives one snapshot of defaults.
                cache.recentConnections.append(ConnectionSnapshot::fromJson(element));
            }
        }
    }
    cache.ownerUserId = r.text("ownerUserId");
    cache.selectedNodeId = r.text("selectedNodeId");
    // Preferences of another type leave the defaults in place, whereas a history that is not an
    // array raises.
    if (const Json* prefs = r.value("preferences"); prefs != nullptr && prefs->is_object()) {
        cache.preferences = ConnectionPreferences::fromJson(*prefs);
    }
    return cache;
}

}  // namespace quorvane::core
