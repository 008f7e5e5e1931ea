#pragma once

#include <string_view>

#include "host/tunnel/internet_settings.h"
#include "host/tunnel/local_proxy.h"

namespace quorvane::tunnel {

inline constexpr std::string_view kProxyEnableName = "ProxyEnable";
inline constexpr std::string_view kProxyServerName = "ProxyServer";
inline constexpr std::string_view kProxyOverrideName = "ProxyOverride";

inline constexpr std::string_view kOurProxyServer =
    "http=127.0.0.1:20808;https=127.0.0.1:20808;socks=127.0.0.1:20808";
// Host names without a dot bypass the proxy.
inline constexpr std::string_view kOurProxyOverride = "<local>";

// Points the user's proxy at the local core (on) or takes our setting away (off). Returns
// whether the settings could be opened.
//
// Switching on overwrites whatever server and bypass list the user had. Switching off only
// clears a proxy that points at our core: a proxy the user or their company configured stays
// enabled and untouched, and nothing is notified.
bool SetSystemProxy(InternetSettings& settings, bool enable);

// Whether the user's proxy is switched on and points at our core. Nothing is written.
bool OurSystemProxyIsOn(InternetSettings& settings);

}  // namespace quorvane::tunnel
