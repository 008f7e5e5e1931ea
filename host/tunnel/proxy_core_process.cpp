/*
 * Builds the launch command for the proxy core in two forms, an argument list and a single command
 * line. Both spell out the same arguments separately, so a change to one must be made in the
 * other.
 */
#include "host/tunnel/proxy_core_process.h"

namespace quorvane::tunnel {

namespace {

std::string Quoted(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return "\"" + std::string(text.begin(), text.end()) + "\"";
}

std::string Utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

CoreCommand MakeCoreCommand(const std::filesystem::path& executable,
                            const std::filesystem::path& configurationPath,
                            const std::filesystem::path& workingDirectory) {
    CoreCommand command;
    command.executable = executable;
    // The path goes in without quotes: each element is already one argument, so quotes would
    // become part of the file name.
    command.arguments = {"run", "-c", Utf8(configurationPath)};
    command.commandLine = Quoted(executable) + " run -c " + Quoted(configurationPath);
    command.workingDirectory = workingDirectory;
    return command;
}

}  // namespace quorvane::tunnel
