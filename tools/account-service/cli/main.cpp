/*
 * Picks the subcommand from the first argument and passes the rest on with the standard streams. A
 * call without arguments prints the usage to standard error and fails, whereas an explicit help
 * request prints it to standard output and succeeds.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"

int main(int argc, char** argv) {
    using namespace quorvane::account_service;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(args.empty() ? std::cerr : std::cout);
        return args.empty() ? kExitUsage : kExitOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "serve") {
        return runServe(rest, std::cout, std::cerr);
    }
    if (args[0] == "admin") {
        return runAdmin(rest, std::cin, std::cout, std::cerr);
    }
    std::cerr << "quorvane-account-service: unknown command '" << args[0] << "' (try --help)\n";
    return kExitUsage;
}
