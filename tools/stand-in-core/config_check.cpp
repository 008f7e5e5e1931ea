/*
 * Checks a parsed JSON configuration against the one shape accepted here and takes the listen
 * address and port from it. CheckConfig goes through log level, inbounds, outbounds and route in
 * that order and returns the first problem it meets. The small helpers turn a missing member or a
 * parent that is no object into a failed check, so the section checks can look at nested members
 * without testing each level. The result is filled as soon as the first inbound passes, so it may
 * hold values although a later check fails.
 */
#include "config_check.h"

namespace quorvane::stand_in {

namespace {

using nlohmann::json;

// The member, or null when the object lacks it or is no object.
json Member(const json& object, const char* key) {
    // The key must exist before [] is used on a const object. Returning null lets lookups chain:
    // with no "utls" member, the checks on it simply fail.
    return object.is_object() && object.contains(key) ? object[key] : json();
}

bool IsText(const json& object, const char* key, bool nonEmpty = false) {
    return object.is_object() && object.contains(key) && object[key].is_string() &&
           (!nonEmpty || !object[key].get<std::string>().empty());
}

// Compares type as well as value, so the text "true" does not match the boolean true.
bool Is(const json& object, const char* key, const json& value) {
    return object.is_object() && object.contains(key) && object[key] == value;
}

std::string CheckInbounds(const json& inbounds, CoreConfig& result) {
    if (!inbounds.is_array() || inbounds.empty()) {
        return "inbounds must be a non-empty array";
    }
    const json& mixed = inbounds[0];
    // The Is checks come first because they prove that the entry is an object before it is indexed
    // directly.
    if (!Is(mixed, "type", "mixed") || !Is(mixed, "tag", "mixed-in") ||
        !Is(mixed, "listen", "127.0.0.1") || !mixed.contains("listen_port") ||
        !mixed["listen_port"].is_number_integer()) {
        return "the first inbound must be the mixed inbound on 127.0.0.1";
    }
    result.listenAddress = mixed["listen"].get<std::string>();
    result.listenPort = mixed["listen_port"].get<int>();
    // Entry 0 was checked above; with no further inbound the loop does not run.
    for (std::size_t i = 1; i < inbounds.size(); ++i) {
        const json& tun = inbounds[i];
        if (!Is(tun, "type", "tun") || !IsText(tun, "interface_name", true) ||
            !tun.contains("address") || !tun["address"].is_array() || !tun.contains("auto_route") ||
            !tun["auto_route"].is_boolean()) {
            return "a further inbound must be a TUN inbound";
        }
    }
    return {};
}

std::string CheckOutbounds(const json& outbounds) {
    if (!outbounds.is_array() || outbounds.size() != 2) {
        return "outbounds must hold the node and the direct outbound";
    }
    const json& node = outbounds[0];
    // Position matters: the node comes first and the direct outbound second. "flow" must be
    // present as text but may be empty, unlike the server and the uuid.
    if (!Is(node, "type", "vless") || !Is(node, "tag", "proxy") || !IsText(node, "server", true) ||
        !node.contains("server_port") || !node["server_port"].is_number_integer() ||
        !IsText(node, "uuid", true) || !IsText(node, "flow")) {
        return "the first outbound must be the VLESS node";
    }
    const json tls = Member(node, "tls");
    if (!Is(tls, "enabled", true) || !IsText(tls, "server_name", true) ||
        !Is(Member(tls, "utls"), "enabled", true) ||
        !IsText(Member(tls, "utls"), "fingerprint", true)) {
        return "the node must use TLS with a server name and a fingerprint";
    }
    const json transport = Member(node, "transport");
    if (!Is(transport, "type", "ws") || !IsText(transport, "path", true) ||
        !IsText(Member(transport, "headers"), "Host", true)) {
        return "the node must use a WebSocket transport with a path and a Host header";
    }
    if (!Is(outbounds[1], "type", "direct") || !Is(outbounds[1], "tag", "direct")) {
        return "the second outbound must be the direct outbound";
    }
    return {};
}

std::string CheckRoute(const json& route) {
    if (!route.is_object() || !route.contains("rules") || !route["rules"].is_array() ||
        !Is(route, "final", "proxy")) {
        return "the route must hold rules and end in the node";
    }
    // An empty rules array passes; only its entries are checked.
    for (const json& rule : route["rules"]) {
        if (!rule.is_object() ||
            !(IsText(rule, "outbound", true) || IsText(rule, "action", true))) {
            return "every rule needs an outbound or an action";
        }
        // Also applies to a rule that has an action. An outbound that is not text equals neither
        // name and is refused here.
        if (rule.contains("outbound") && rule["outbound"] != "direct" &&
            rule["outbound"] != "proxy") {
            return "a rule names an unknown outbound";
        }
    }
    return {};
}

}  // namespace

std::string CheckConfig(const json& config, CoreConfig& result) {
    if (!config.is_object()) {
        return "the configuration must be an object";
    }
    if (!IsText(Member(config, "log"), "level", true)) {
        return "log.level is missing";
    }
    // A missing section arrives as null and is refused by the type test at the top of its check.
    if (auto problem = CheckInbounds(Member(config, "inbounds"), result); !problem.empty()) {
        return problem;
    }
    if (auto problem = CheckOutbounds(Member(config, "outbounds")); !problem.empty()) {
        return problem;
    }
    return CheckRoute(Member(config, "route"));
}

}  // namespace quorvane::stand_in
