#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::stand_in {

// What the stand-in takes from a configuration.
struct CoreConfig {
    std::string listenAddress;
    int listenPort = 0;
};

// Checks that the text is a configuration as the host writes it: a mixed inbound on the
// loopback, an optional TUN inbound, a VLESS outbound over TLS and WebSocket, a direct
// outbound and route rules that end in the node. Returns an empty text when it is, or what is
// wrong.
std::string CheckConfig(const nlohmann::json& config, CoreConfig& result);

}  // namespace quorvane::stand_in
