#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/tunnel/clock.h"
#include "host/tunnel/connectivity_probe.h"
#include "host/tunnel/file_system.h"
#include "host/tunnel/internet_settings.h"
#include "host/tunnel/proxy_core_process.h"
#include "host/tunnel/tun_access.h"
#include "host/tunnel/tunnel_platform.h"

namespace quorvane::testing {

// One ordered record of the calls all fakes of a platform receive, so a test can check what
// happened before what ("settings.write ProxyEnable=0" before "core.stop 1"). Thread-safe.
class CallLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    // The entries that start with one of the prefixes, in order.
    std::vector<std::string> entriesStartingWith(
        std::initializer_list<std::string_view> prefixes) const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _entries;
};

// Internet settings held in two maps. Logs "settings.open", "settings.read <name>",
// "settings.write <name>=<value>", "settings.close", "settings.notify changed" and
// "settings.notify refresh".
class FakeInternetSettings final : public tunnel::InternetSettings {
public:
    explicit FakeInternetSettings(std::shared_ptr<CallLog> log);

    bool open() override;
    void writeNumber(std::string_view name, std::uint32_t value) override;
    void writeText(std::string_view name, std::string_view value) override;
    std::optional<std::string> readText(std::string_view name) override;
    std::optional<std::uint32_t> readNumber(std::string_view name) override;
    void close() override;
    void notifySettingsChanged() override;
    void notifyRefresh() override;

    // What a test sets up or inspects.
    bool failOpen = false;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> texts;

    bool proxyEnabled() const;
    bool isOpen() const { return _open; }

private:
    std::shared_ptr<CallLog> _log;
    bool _open = false;
};

// A probe whose attempts answer from a script (then `defaultResult`). Logs "probe.attempt".
// With `blockUntilInterrupted`, an attempt waits until interrupt() and then fails.
class FakeConnectivityProbe final : public tunnel::ConnectivityProbe {
public:
    explicit FakeConnectivityProbe(std::shared_ptr<CallLog> log);

    bool attempt() override;
    void interrupt() override;

    std::deque<bool> script;
    bool defaultResult = true;
    bool blockUntilInterrupted = false;

    int attempts() const;
    bool interrupted() const;
    // Waits until an attempt has begun; false when none began within the time.
    bool waitForAttempt(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<CallLog> _log;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _attempts = 0;
    bool _interrupted = false;
};

class FakeCoreProcess final : public tunnel::CoreProcess {
public:
    FakeCoreProcess(std::shared_ptr<CallLog> log, std::uint32_t id, bool running);

    std::uint32_t processId() const override { return _id; }
    bool isRunning() override;
    void stop(std::chrono::milliseconds wait) override;

    // The process ends by itself (a crash, a kill from outside).
    void die();
    bool running() const;
    int stopCount() const;
    std::chrono::milliseconds lastStopWait() const;

private:
    std::shared_ptr<CallLog> _log;
    std::uint32_t _id;
    mutable std::mutex _mutex;
    bool _running;
    int _stopCount = 0;
    std::chrono::milliseconds _lastStopWait{0};
};

// Starts fake cores with process ids 1, 2, 3... Logs "core.start <command line>", and each
// core logs "core.stop <id>"; "core.running <id>" is not logged (status polls would drown the
// record). The cores stay alive after the handler forgets them, so a test can look at them.
class FakeProcessLauncher final : public tunnel::ProcessLauncher {
public:
    explicit FakeProcessLauncher(std::shared_ptr<CallLog> log);

    std::unique_ptr<tunnel::CoreProcess> start(const tunnel::CoreCommand& command) override;

    bool failStart = false;
    // The next started core has already exited.
    bool nextExitsImmediately = false;

    std::vector<tunnel::CoreCommand> commands;
    // Every core started so far, in order; shared with the handler's handle to it.
    std::vector<std::shared_ptr<FakeCoreProcess>> cores;
    std::shared_ptr<FakeCoreProcess> lastCore() const;

private:
    std::shared_ptr<CallLog> _log;
};

// Files in memory. Logs "files.write <path>" and "files.remove <path>".
class FakeFileSystem final : public tunnel::FileSystem {
public:
    FakeFileSystem(std::shared_ptr<CallLog> log, std::filesystem::path executableDirectory);

    std::filesystem::path executableDirectory() override { return _executableDirectory; }
    bool exists(const std::filesystem::path& path) override;
    bool writePrivateFile(const std::filesystem::path& path, std::string_view bytes) override;
    bool removeFile(const std::filesystem::path& path) override;

    bool failWrite = false;
    std::set<std::filesystem::path> present;
    std::map<std::filesystem::path, std::string> files;

private:
    std::shared_ptr<CallLog> _log;
    std::filesystem::path _executableDirectory;
};

// A clock that never waits: each pause moves its time on by the pause. Logs "clock.sleep <ms>".
class FakeClock final : public tunnel::Clock {
public:
    explicit FakeClock(std::shared_ptr<CallLog> log);

    std::chrono::system_clock::time_point now() const override;
    bool sleepFor(std::chrono::milliseconds duration) override;
    void interrupt() override;

    void set(std::chrono::system_clock::time_point time);
    void advance(std::chrono::milliseconds duration);
    std::vector<std::chrono::milliseconds> sleeps() const;

private:
    std::shared_ptr<CallLog> _log;
    mutable std::mutex _mutex;
    std::chrono::system_clock::time_point _now;
    std::vector<std::chrono::milliseconds> _sleeps;
    bool _interrupted = false;
};

// Global mode's rights as a test sets them. Logs "tun.check <path>" and "tun.grant <path>"; a
// grant that answers Granted or Relaunched turns the access to `afterGrant`.
class FakeTunAccess final : public tunnel::TunAccessControl {
public:
    explicit FakeTunAccess(std::shared_ptr<CallLog> log);

    tunnel::TunAccess check(const std::filesystem::path& coreExecutable) override;
    tunnel::TunGrantResult grant(const std::filesystem::path& coreExecutable) override;

    tunnel::TunAccess access{true, tunnel::TunAccessReason::FileCapability};
    tunnel::TunGrantResult grantResult{tunnel::TunGrantOutcome::Granted, {}};
    tunnel::TunAccess afterGrant{true, tunnel::TunAccessReason::FileCapability};

private:
    std::shared_ptr<CallLog> _log;
};

// A whole platform of fakes sharing one call log. The core executable is present unless a
// test removes it.
struct FakeTunnelPlatform {
    explicit FakeTunnelPlatform(std::filesystem::path executableDirectory = "quorvane-home");

    tunnel::TunnelPlatform platform() const;

    std::shared_ptr<CallLog> log;
    std::shared_ptr<FakeInternetSettings> settings;
    std::shared_ptr<FakeConnectivityProbe> probe;
    std::shared_ptr<FakeProcessLauncher> launcher;
    std::shared_ptr<FakeFileSystem> files;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeTunAccess> tunAccess;
};

}  // namespace quorvane::testing
