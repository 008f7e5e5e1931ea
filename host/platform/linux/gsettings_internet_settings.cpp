/*
 * Maps the named Internet settings of the tunnel code onto four GSettings objects, one for the
 * proxy mode and ignored hosts and one each for http, https and socks. open() creates all four or
 * none, and the reads and writes do nothing useful until it has succeeded. Writes stay pending in
 * those objects until close() applies them, after which notifySettingsChanged() waits for the
 * store to take them. Proxy text is split into host and port pairs on the way in and joined again
 * on the way out.
 */
#include "host/platform/linux/gsettings_internet_settings.h"

#include <gio/gio.h>

#include <charconv>
#include <utility>
#include <vector>

#include "host/tunnel/system_proxy.h"

namespace quorvane::platform::linux_host {

namespace {

// Indexed by Part, so the order must match that enum: the bare schema first, then the three
// children.
constexpr std::array<const char*, 4> kSchemaSuffixes = {"", ".http", ".https", ".socks"};
// One shorter than the suffixes: index 0 here belongs to _settings[kHttp + 0], so both lists must
// keep the same scheme order.
constexpr std::array<const char*, 3> kSchemeNames = {"http", "https", "socks"};

bool SchemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return false;
    }
    // TRUE also searches the parent sources, where system-wide schemas live. A found schema comes
    // back as a reference of our own, released below.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) {
        return false;
    }
    g_settings_schema_unref(schema);
    return true;
}

// Takes ownership of a string GLib allocated and frees it; null becomes an empty string.
std::string TakeString(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

struct HostPort {
    std::string host;
    int port = 0;
};

// "host:port"; nothing when the port is missing or not a number.
std::optional<HostPort> ParseHostPort(std::string_view text) {
    // The last colon splits, so "[::1]:8080" gives host "[::1]" and port 8080. A leading colon
    // means an empty host and is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    HostPort parsed{std::string(text.substr(0, colon))};
    const auto digits = text.substr(colon + 1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed.port);
    // The number must use up all the text: "80x" stops at the x and is refused, as is an empty
    // port.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return parsed;
}

// Empty parts are dropped, so "a;;b;" gives "a" and "b". The parts are views into the given text
// and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const auto end = text.find(separator);
        const auto part = text.substr(0, end);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace

GSettingsInternetSettings::GSettingsInternetSettings(std::string schema)
    : _schema(std::move(schema)) {}

GSettingsInternetSettings::~GSettingsInternetSettings() {
    close();
}

bool GSettingsInternetSettings::open() {
    // Applies and releases what an earlier open() left, so reopening leaks no objects.
    close();
    // Making settings for a schema that is not installed aborts the process, so look first.
    for (const char* suffix : kSchemaSuffixes) {
        if (!SchemaInstalled((_schema + suffix).c_str())) {
            return false;
        }
    }
    for (std::size_t part = 0; part < kPartCount; ++part) {
        _settings[part] = g_settings_new((_schema + kSchemaSuffixes[part]).c_str());
        // Delayed mode holds each write in the object until g_settings_apply in close().
        g_settings_delay(_settings[part]);
    }
    return true;
}

void GSettingsInternetSettings::writeNumber(std::string_view name, std::uint32_t value) {
    if (!_settings[kProxy] || name != tunnel::kProxyEnableName) {
        return;
    }
    g_settings_set_string(_settings[kProxy], "mode", value ? "manual" : "none");
}

void GSettingsInternetSettings::writeText(std::string_view name, std::string_view value) {
    if (!_settings[kProxy]) {
        return;
    }
    if (name == tunnel::kProxyServerName) {
        // Either one server for every scheme, or "scheme=host:port" entries.
        const auto everywhere =
            value.find('=') == std::string_view::npos ? ParseHostPort(value) : std::nullopt;
        for (std::size_t scheme = 0; scheme < kSchemeNames.size(); ++scheme) {
            std::optional<HostPort> server = everywhere;
            for (const auto entry : Split(value, ';')) {
                const auto equals = entry.find('=');
                if (equals != std::string_view::npos &&
                    entry.substr(0, equals) == kSchemeNames[scheme]) {
                    // With a scheme named twice the later entry wins, even when it does not parse
                    // and so clears the server.
                    server = ParseHostPort(entry.substr(equals + 1));
                }
            }
            GSettings* target = _settings[kHttp + scheme];
            g_settings_set_string(target, "host", server ? server->host.c_str() : "");
            g_settings_set_int(target, "port", server ? server->port : 0);
        }
    } else if (name == tunnel::kProxyOverrideName) {
        std::vector<std::string> hosts;
        for (const auto entry : Split(value, ';')) {
            if (entry == "<local>") {
                hosts.insert(hosts.end(), {"localhost", "127.0.0.0/8", "::1"});
            } else {
                hosts.emplace_back(entry);
            }
        }
        // The pointers borrow from hosts, so they are gathered only once it has stopped growing;
        // g_settings_set_strv needs the closing null.
        std::vector<const gchar*> list;
        for (const auto& host : hosts) {
            list.push_back(host.c_str());
        }
        list.push_back(nullptr);
        g_settings_set_strv(_settings[kProxy], "ignore-hosts", list.data());
    }
}

std::optional<std::string> GSettingsInternetSettings::readText(std::string_view name) {
    if (!_settings[kProxy] || name != tunnel::kProxyServerName) {
        return std::nullopt;
    }
    if (TakeString(g_settings_get_string(_settings[kProxy], "mode")) != "manual") {
        return std::nullopt;
    }
    std::string server;
    for (std::size_t scheme = 0; scheme < kSchemeNames.size(); ++scheme) {
        GSettings* source = _settings[kHttp + scheme];
        const std::string host = TakeString(g_settings_get_string(source, "host"));
        // Schemes without a host are skipped. In manual mode with no host at all the result is an
        // empty string, not nullopt.
        if (host.empty()) {
            continue;
        }
        if (!server.empty()) {
            server += ';';
        }
        server += std::string(kSchemeNames[scheme]) + "=" + host + ":" +
                  std::to_string(g_settings_get_int(source, "port"));
    }
    return server;
}

std::optional<std::uint32_t> GSettingsInternetSettings::readNumber(std::string_view name) {
    if (!_settings[kProxy] || name != tunnel::kProxyEnableName) {
        return std::nullopt;
    }
    return TakeString(g_settings_get_string(_settings[kProxy], "mode")) == "manual" ? 1u : 0u;
}

void GSettingsInternetSettings::close() {
    for (GSettings*& settings : _settings) {
        if (settings) {
            // Apply comes before unref, or the pending writes would be lost with the object. The
            // null lets close() run again, as it does from open() and the destructor.
            g_settings_apply(settings);
            g_object_unref(settings);
            settings = nullptr;
        }
    }
}

void GSettingsInternetSettings::notifySettingsChanged() {
    // Other programs follow the store's own change signals once the writes reach it.
    g_settings_sync();
}

void GSettingsInternetSettings::notifyRefresh() {}

}  // namespace quorvane::platform::linux_host
