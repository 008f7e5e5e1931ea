#pragma once

#include <string>

namespace quorvane::stand_in {

enum class Behaviour {
    serve,   // proxy requests as the real core's mixed inbound does
    refuse,  // accept connections and close them at once
    stall,   // accept connections and never answer
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 20808;
    Behaviour behaviour = Behaviour::serve;
    // Whether requests may lead off this machine; tests keep everything on the loopback.
    bool allowRemote = false;
};

// Listens and serves until the process ends: HTTP proxying (CONNECT tunnels and plain
// requests in absolute form) and SOCKS5 without authentication, as a mixed inbound does.
// Returns only when the listening socket cannot be set up, with the reason.
std::string Serve(const ServerOptions& options);

}  // namespace quorvane::stand_in
