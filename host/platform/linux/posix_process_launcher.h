#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/tunnel/proxy_core_process.h"

namespace quorvane::platform::linux_host {

// Starts the core as a child of the host, tied to the host's life: if the host dies without
// stopping it (a crash, a kill), the kernel sends the core SIGTERM, so no orphan keeps holding
// the local port. The signal follows the thread that started the core, so start it from a
// thread that lives as long as the host's tunnel.
//
// The child runs in the base directory with the host's environment, standard input and
// output on /dev/null and no other descriptor of the host.
class PosixProcessLauncher final : public tunnel::ProcessLauncher {
public:
    std::unique_ptr<tunnel::CoreProcess> start(const tunnel::CoreCommand& command) override;
};

// A started child. Stopping sends SIGTERM, waits, then SIGKILL; destroying a core that still
// runs stops it too, and a core that ended is always reaped. Its end is watched from a thread
// of its own that waits on the process descriptor (pidfd), so the news comes at once; the
// watcher never reaps, that stays with the owner's thread.
class PosixCoreProcess final : public tunnel::CoreProcess {
public:
    explicit PosixCoreProcess(pid_t pid);
    ~PosixCoreProcess() override;

    PosixCoreProcess(const PosixCoreProcess&) = delete;
    PosixCoreProcess& operator=(const PosixCoreProcess&) = delete;

    std::uint32_t processId() const override { return static_cast<std::uint32_t>(_pid); }
    bool isRunning() override;
    void stop(std::chrono::milliseconds wait) override;
    void watchExit(std::function<void()> onExit) override;

private:
    // Whether the child has ended, without reaping it. Safe from the watcher's thread.
    bool hasEnded() const;
    void watch(const std::function<void()>& onExit);
    // Ends the watcher and waits for it.
    void endWatch();

    // Reaps the child if it has ended; true when it has.
    bool reap();
    // Waits up to `limit` for the child to end and reaps it; true when it has ended.
    bool waitForExit(std::chrono::milliseconds limit);

    pid_t _pid;
    int _pidFd = -1;
    bool _reaped = false;
    std::atomic<bool> _stopping{false};
    std::thread _watcher;
    // Written to end the watcher.
    int _wakeRead = -1;
    int _wakeWrite = -1;
};

}  // namespace quorvane::platform::linux_host
