// A stand-in for the proxy core in tests and demos. Started as the host starts the real core
// ("run -c <configuration>"), it checks the configuration, then serves the mixed inbound on the
// configured loopback port: HTTP CONNECT, plain HTTP proxying and SOCKS5. Destinations go out
// directly instead of through the node, and only to this machine unless allowed. Asked for its
// "version", it answers the way the real core does, its version on the first line.
//
// Environment:
//   QUORVANE_STAND_IN_MODE          "exit": end at once with code 1; "refuse": close every
//                                   connection unanswered; "stall": take connections and never
//                                   answer; "ignore-term": serve, but ignore SIGTERM
//   QUORVANE_STAND_IN_PORT          listen on this port instead of the configured one
//   QUORVANE_STAND_IN_ALLOW_REMOTE  "1": let requests leave this machine
//   QUORVANE_STAND_IN_RECORD        a file to append the command line and the working folder
//                                   of each start to, one line each
//   QUORVANE_STAND_IN_STARTED       (Windows) the name of an event to set as soon as it runs
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config_check.h"
#include "process_compat.h"
#include "proxy_server.h"

namespace {
// The version the stand-in gives as its own, as the real core writes one.
constexpr const char* kStandInVersion = "1.10.7";
}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane::stand_in;

    SignalStarted("QUORVANE_STAND_IN_STARTED");
    const std::string mode = Environment("QUORVANE_STAND_IN_MODE");
    if (const auto record = EnvironmentPath("QUORVANE_STAND_IN_RECORD"); !record.empty()) {
        std::ofstream out(record, std::ios::app | std::ios::binary);
        std::error_code error;
        out << CommandLineText(argc, argv) << "\n"
            << PathText(std::filesystem::current_path(error)) << "\n";
    }
    if (mode == "exit") {
        return 1;
    }
    const auto arguments = Arguments(argc, argv);
    if (arguments.size() == 1 && arguments[0] == "version") {
        std::cout << "sing-box version " << kStandInVersion << "\n\nEnvironment: stand-in\n";
        return 0;
    }
    if (arguments.size() != 3 || arguments[0] != "run" || arguments[1] != "-c") {
        std::cerr << "usage: sing-box run -c <configuration file>\n";
        return 2;
    }

    std::ifstream file(arguments[2], std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << PathText(arguments[2]) << "\n";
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
