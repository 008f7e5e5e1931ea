#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "host/tunnel/internet_settings.h"

typedef struct _GSettings GSettings;

namespace quorvane::platform::linux_host {

// The GNOME proxy settings (org.gnome.system.proxy and its http, https and socks children)
// behind the host's Internet settings. "ProxyEnable" is the mode (manual or none),
// "ProxyServer" the three host and port pairs in the "http=H:P;https=H:P;socks=H:P" form,
// "ProxyOverride" the ignored hosts ("<local>" standing for the local names). Settings that
// lack the schemas (no GNOME settings installed) cannot be opened.
//
// Writes are collected and applied together on close(), so other programs never see half a
// switch; notifySettingsChanged() flushes them to the settings store.
class GSettingsInternetSettings final : public tunnel::InternetSettings {
public:
    // The proxy schema; its children are the schema followed by ".http", ".https", ".socks".
    explicit GSettingsInternetSettings(std::string schema = "org.gnome.system.proxy");
    ~GSettingsInternetSettings() override;

    GSettingsInternetSettings(const GSettingsInternetSettings&) = delete;
    GSettingsInternetSettings& operator=(const GSettingsInternetSettings&) = delete;

    bool open() override;
    void writeNumber(std::string_view name, std::uint32_t value) override;
    void writeText(std::string_view name, std::string_view value) override;
    // "ProxyServer" reads as the form above only while the mode is manual; a proxy that is
    // not switched on points nowhere.
    std::optional<std::string> readText(std::string_view name) override;
    std::optional<std::uint32_t> readNumber(std::string_view name) override;
    void close() override;
    void notifySettingsChanged() override;
    void notifyRefresh() override;

private:
    enum Part { kProxy, kHttp, kHttps, kSocks, kPartCount };

    std::string _schema;
    std::array<GSettings*, kPartCount> _settings{};
};

}  // namespace quorvane::platform::linux_host
