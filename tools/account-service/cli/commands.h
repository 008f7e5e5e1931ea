#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quorvane::account_service {

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `admin --db FILE COMMAND [options]` without the word admin. Works on the same file as a
// running server.
int runAdmin(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
             std::ostream& err);

// `serve [options]` without the word serve. Runs until SIGINT or SIGTERM.
int runServe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

void printUsage(std::ostream& out);

}  // namespace quorvane::account_service
