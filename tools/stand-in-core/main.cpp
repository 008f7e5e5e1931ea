// A stand-in for the proxy core in tests and demos. Started as the host starts the real core
// ("run -c <configuration>"), it checks the configuration, then serves the mixed inbound on the
// configured loopback port: HTTP CONNECT, plain HTTP proxying and SOCKS5. Destinations go out
// directly instead of through the node, and only to this machine unless allowed.
//
// Environment:
//   QUORVANE_STAND_IN_MODE          "exit": end at once with code 1; "refuse": close every
//                                   connection unanswered; "stall": never answer;
//                                   "ignore-term": serve, but ignore SIGTERM
//   QUORVANE_STAND_IN_PORT          listen on this port instead of the configured one
//   QUORVANE_STAND_IN_ALLOW_REMOTE  "1": let requests leave this machine
//   QUORVANE_STAND_IN_RECORD        a file to append each started command line to
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config_check.h"
#include "proxy_server.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane::stand_in;

    const std::string mode = Environment("QUORVANE_STAND_IN_MODE");
    if (const std::string record = Environment("QUORVANE_STAND_IN_RECORD"); !record.empty()) {
        std::ofstream out(record, std::ios::app);
        for (int i = 0; i < argc; ++i) {
            out << (i ? " " : "") << argv[i];
        }
        out << "\n";
    }
    if (mode == "exit") {
        return 1;
    }
    if (argc != 4 || std::strcmp(argv[1], "run") != 0 || std::strcmp(argv[2], "-c") != 0) {
        std::cerr << "usage: sing-box run -c <configuration file>\n";
        return 2;
    }

    std::ifstream file(argv[3], std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << argv[3] << "\n";
        return 3;
    }
    std::stringstream text;
    text << file.rdbuf();
    const auto config = nlohmann::json::parse(text.str(), nullptr, false);
    if (config.is_discarded()) {
        std::cerr << "the configuration is not JSON\n";
        return 3;
    }
    CoreConfig core;
    if (const std::string problem = CheckConfig(config, core); !problem.empty()) {
        std::cerr << "bad configuration: " << problem << "\n";
        return 3;
    }

    ServerOptions options;
    options.address = core.listenAddress;
    options.port = core.listenPort;
    if (const std::string port = Environment("QUORVANE_STAND_IN_PORT"); !port.empty()) {
        options.port = std::atoi(port.c_str());
    }
    options.allowRemote = Environment("QUORVANE_STAND_IN_ALLOW_REMOTE") == "1";
    if (mode == "refuse") {
        options.behaviour = Behaviour::refuse;
    } else if (mode == "stall") {
        options.behaviour = Behaviour::stall;
    } else if (mode == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
    }

    std::cerr << Serve(options) << "\n";
    return 4;
}
