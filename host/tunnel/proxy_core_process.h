#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::tunnel {

// How the core is started: the executable, its arguments, and the same as one command line
// (the executable and the configuration path in double quotes, single spaces between).
struct CoreCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::string commandLine;
    std::filesystem::path workingDirectory;
};

CoreCommand MakeCoreCommand(const std::filesystem::path& executable,
                            const std::filesystem::path& configurationPath,
                            const std::filesystem::path& workingDirectory);

// A started core. Destroying it forgets the process; a backend never leaves a child of the
// host running or unreaped because of that, but callers stop a live core with stop().
class CoreProcess {
public:
    virtual ~CoreProcess() = default;

    virtual std::uint32_t processId() const = 0;
    // Whether the process has not exited yet.
    virtual bool isRunning() = 0;
    // Terminates the process and waits up to `wait` for it to end. Failures are ignored: the
    // core counts as stopped afterwards.
    virtual void stop(std::chrono::milliseconds wait) = 0;
    // Calls `onExit` once, from a thread of the backend's own, when the process ends without
    // stop() having been asked for; never once stop() or the destructor has returned. The call
    // must not touch this object: it hands the news to the thread that owns it. A backend that
    // cannot watch does nothing; "status" still finds the core gone.
    virtual void watchExit(std::function<void()> onExit) { (void)onExit; }
};

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts the core with no console window, no inherited handles, output discarded and the
    // host's environment. Nothing when the process cannot be created.
    virtual std::unique_ptr<CoreProcess> start(const CoreCommand& command) = 0;
};

}  // namespace quorvane::tunnel
