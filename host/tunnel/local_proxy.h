#pragma once

#include <string_view>

namespace quorvane::tunnel {

// Where the proxy core's mixed inbound listens: the system proxy and the probe point at it.
inline constexpr std::string_view kLocalProxyHost = "127.0.0.1";
inline constexpr int kLocalProxyPort = 20808;
inline constexpr std::string_view kLocalProxyAddress = "127.0.0.1:20808";

}  // namespace quorvane::tunnel
