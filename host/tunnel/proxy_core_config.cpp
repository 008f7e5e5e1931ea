/*
 * Turns the argument map of a connect into the JSON configuration text for the proxy core. Node
 * settings are read with fallbacks, and the mode decides which inbounds and route rules are added.
 * The text is assembled by hand, so strings taken from the map must pass through Quoted() to keep
 * the JSON valid.
 */
#include "host/tunnel/proxy_core_config.h"

#include <cstdint>

namespace quorvane::tunnel {

namespace {

using codec::EncodableMap;
using codec::EncodableValue;

// The returned pointer refers into the map, so it is valid only as long as the map's entry is.
const EncodableValue* Find(const EncodableMap& map, const char* key) {
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? nullptr : &found->second;
}

// A text entry; missing, of another type or empty gives the fallback.
std::string TextOr(const EncodableMap& map, const char* key, std::string fallback = {}) {
    const EncodableValue* value = Find(map, key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text && !text->empty() ? *text : fallback;
}

// Only the low 32 bits of the port count, read as a signed number.
std::int32_t PortOr(const EncodableMap& map, const char* key, std::int32_t fallback) {
    const EncodableValue* value = Find(map, key);
    if (!value) {
        return fallback;
    }
    if (const auto* small = value->getIf<std::int32_t>()) {
        return *small;
    }
    if (const auto* large = value->getIf<std::int64_t>()) {
        // Going through the unsigned type keeps just the low half: 4294967739, which is 2^32 +
        // 443, gives 443.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*large));
    }
    return fallback;
}

std::string Quoted(std::string_view text) {
    return "\"" + EscapeJsonText(text) + "\"";
}

}  // namespace

std::string EscapeJsonText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char byte : text) {
        switch (byte) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                // JSON allows no raw control byte in a string: left as it is, one stray byte in a
                // node's text made a file the core refuses, so connecting failed for good.
                if (static_cast<unsigned char>(byte) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    escaped += "\\u00";
                    escaped += kHex[(byte >> 4) & 0x0f];
                    escaped += kHex[byte & 0x0f];
                } else {
                    escaped += byte;
                }
        }
    }
    return escaped;
}

// Only A to Z are changed, independent of the locale, so "Global" and "GLOBAL" both give "global".
std::string ProxyModeOf(const EncodableMap& arguments) {
    std::string mode = TextOr(arguments, "proxyMode");
    for (char& c : mode) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return mode;
}

std::string BuildRouteSection(bool smart, bool global) {
    std::string route;
    if (global) {
        // Rules are tried in order: sniffing has to come first, since the DNS rule after it
        // matches on the protocol that sniffing detects.
        route += "  \"route\": {\"auto_detect_interface\": true, \"rules\": [\n";
        route += "    {\"action\": \"sniff\"},\n";
        route += "    {\"protocol\": \"dns\", \"action\": \"hijack-dns\"},\n";
    } else {
        route += "  \"route\": {\"rules\": [\n";
    }
    // Ends without a comma because this may be the last rule; the smart rule brings its own
    // leading comma.
    route += "    {\"ip_is_private\": true, \"outbound\": \"direct\"}";
    if (smart) {
        route += ",\n    {\"domain_suffix\": [";
        bool first = true;
        for (const std::string_view suffix : DirectDomainSuffixes) {
            if (!first) {
                route += ", ";
            }
            first = false;
            route += Quoted(suffix);
        }
        route += "], \"outbound\": \"direct\"}";
    }
    // Whatever no rule sent elsewhere goes to the outbound tagged "proxy".
    route += "\n  ], \"final\": \"proxy\"}\n";
    return route;
}

std::string BuildProxyCoreConfig(const EncodableMap& arguments) {
    const EncodableValue* settingsValue = Find(arguments, "connectionConfig");
    const EncodableMap* settings = settingsValue ? settingsValue->getIf<EncodableMap>() : nullptr;
    // Also taken when the entry exists but is not a map, since getIf then gives null.
    if (!settings) {
        return {};
    }
    const std::string uuid = TextOr(*settings, "uuid");
    const std::string host = TextOr(*settings, "host");
    if (uuid.empty() || host.empty()) {
        return {};
    }
    const std::int32_t port = PortOr(*settings, "port", 443);
    const std::string path = TextOr(*settings, "path", "/");
    // Without an "sni" entry the server's host is used; the result serves as both the TLS server
    // name and the WebSocket Host header.
    const std::string serverName = TextOr(*settings, "sni", host);
    const std::string fingerprint = TextOr(*settings, "fp", "chrome");

    const std::string mode = ProxyModeOf(arguments);
    // A missing mode means smart. Any other unknown text sets neither flag, which leaves the local
    // inbound alone and sends everything but private addresses through the proxy.
    const bool smart = mode.empty() || mode == "smart";
    const bool global = mode == "global";

    std::string config;
    config += "{\n";
    config += "  \"log\": {\"level\": \"warn\"},\n";
    config += "  \"inbounds\": [\n";
    // The address and port are written out here and must stay equal to those in local_proxy.h,
    // which the probe uses as its proxy.
    config +=
        "    {\"type\": \"mixed\", \"tag\": \"mixed-in\", \"listen\": \"127.0.0.1\", "
        "\"listen_port\": 20808}";
    // The TUN inbound is added next to the mixed one, not in its place, so the local proxy address
    // keeps working in global mode.
    if (global) {
        config +=
            ",\n    {\"type\": \"tun\", \"tag\": \"tun-in\", \"interface_name\": \"quorvane0\", "
            "\"address\": [\"172.19.0.1/30\", \"fdfe:dcba:9876::1/126\"], \"mtu\": 9000, "
            "\"auto_route\": true, \"strict_route\": true, \"stack\": \"mixed\"}";
    }
    config += "\n  ],\n";
    config += "  \"outbounds\": [\n";
    config +=
        "    {\"type\": \"vless\", \"tag\": \"proxy\", \"server\": " + Quoted(host) +
        ", \"server_port\": " + std::to_string(port) + ", \"uuid\": " + Quoted(uuid) +
        ", \"flow\": \"\", \"tls\": {\"enabled\": true, \"server_name\": " + Quoted(serverName) +
        ", \"utls\": {\"enabled\": true, \"fingerprint\": " + Quoted(fingerprint) +
        "}}, \"transport\": {\"type\": \"ws\", \"path\": " + Quoted(path) +
        ", \"headers\": {\"Host\": " + Quoted(serverName) + "}}},\n";
    // The tags "proxy" and "direct" are what the route section refers to, so renaming one means
    // changing both places.
    config += "    {\"type\": \"direct\", \"tag\": \"direct\"}\n";
    config += "  ],\n";
    config += BuildRouteSection(smart, global);
    config += "}\n";
    return config;
}

}  // namespace quorvane::tunnel
