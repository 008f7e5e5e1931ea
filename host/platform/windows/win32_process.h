#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "host/tunnel/proxy_core_process.h"

namespace quorvane::platform::windows_host {

// A kernel handle, closed when the owner goes. Keeps <windows.h> out of the header.
struct HandleCloser {
    void operator()(void* handle) const;
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
using SharedHandle = std::shared_ptr<void>;

// Starts the core with CreateProcessW: the command line exactly as given, no separate
// application name, no inherited handles, no console window, the host's environment, the base
// directory as working directory.
//
// Every core goes into one job object that kills its processes when its last handle closes.
// Only the launcher and the cores it started hold that handle, so when the host ends in any way
// (a crash, a kill from the task manager) the system closes it and takes the core down too: no
// orphan core keeps holding the local port.
class Win32ProcessLauncher final : public tunnel::ProcessLauncher {
public:
    Win32ProcessLauncher();

    std::unique_ptr<tunnel::CoreProcess> start(const tunnel::CoreCommand& command) override;

    // Whether the kill-on-close job could be made; without it cores still start, but would
    // outlive a crashed host.
    bool hasJob() const { return _job != nullptr; }

private:
    SharedHandle _job;
};

// A started core held by its process handle. Its end is watched by a thread of its own that
// waits on that handle, so the news comes at once.
class Win32CoreProcess final : public tunnel::CoreProcess {
public:
    // `job` is the kill-on-close job the process runs in (or none); it is kept as long as the
    // process is.
    Win32CoreProcess(UniqueHandle process, std::uint32_t processId, SharedHandle job = {});
    // A core still running when forgotten is stopped, so it never runs on unsupervised.
    ~Win32CoreProcess() override;

    Win32CoreProcess(const Win32CoreProcess&) = delete;
    Win32CoreProcess& operator=(const Win32CoreProcess&) = delete;

    std::uint32_t processId() const override { return _processId; }
    // GetExitCodeProcess still reports STILL_ACTIVE.
    bool isRunning() override;
    // TerminateProcess with exit code 0, then a wait of up to `wait` for the process to end.
    void stop(std::chrono::milliseconds wait) override;
    void watchExit(std::function<void()> onExit) override;

private:
    // Ends the watcher and waits for it; the process handle stays valid until then.
    void endWatch();

    UniqueHandle _process;
    std::uint32_t _processId;
    SharedHandle _job;
    std::atomic<bool> _stopping{false};
    // Set to end the watcher.
    UniqueHandle _wake;
    std::thread _watcher;
};

}  // namespace quorvane::platform::windows_host
