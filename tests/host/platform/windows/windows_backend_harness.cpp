// The Windows backends for the shared handler tests: the registry (in a key of the test's own),
// WinINet through the stand-in core to OpenSSL's test server, real processes in a job.
#include <windows.h>
// windows.h first: tlhelp32.h depends on its types.
#include <tlhelp32.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "backend_harness.h"
#include "host/platform/windows/win32_process.h"
#include "host/platform/windows/windows_file_system.h"
#include "host/platform/windows/windows_internet_settings.h"
#include "host/platform/windows/windows_text.h"
#include "host/platform/windows/wininet_probe.h"
#include "host/tunnel/clock.h"
#include "host/tunnel/tunnel_handler.h"
#include "windows_test_support.h"

namespace quorvane::testing {

namespace {

using platform::windows_host::Utf16ToUtf8;
using platform::windows_host::Utf8ToUtf16;

// Starts the stand-in core for real and returns once it runs its own code. Wine takes a good part
// of a second to load a program, which a core on Windows does not spend; the handler's start
// grace is meant for the core alone.
class LoadedCoreLauncher final : public tunnel::ProcessLauncher {
public:
    std::unique_ptr<tunnel::CoreProcess> start(const tunnel::CoreCommand& command) override {
        static unsigned counter = 0;
        const std::wstring name = L"Local\\quorvane-stand-in-started-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_STARTED", name.c_str());
        auto core = _launcher.start(command);
        const DWORD startError = GetLastError();
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_STARTED", nullptr);
        if (!core) {
            // The launcher reports a failed start only as no process; the system's reason goes
            // to the test's output, so a start that fails for no reason of the test's is told
            // apart from one the test provoked.
            std::cout << "[ windows ] the core did not start: CreateProcessW failed with error "
                      << startError << std::endl;
        }
        if (core && started != nullptr) {
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, core->processId());
            const HANDLE events[] = {started, process};
            WaitForMultipleObjects(process != nullptr ? 2 : 1, events, FALSE, 20000);
            if (process != nullptr) {
                CloseHandle(process);
            }
        }
        if (started != nullptr) {
            CloseHandle(started);
        }
        return core;
    }

private:
    platform::windows_host::Win32ProcessLauncher _launcher;
};

class WindowsBackendHarness final : public BackendHarness {
public:
    std::filesystem::path makeInstallation(bool withCore) override {
        _folders.push_back(std::make_unique<TemporaryFolder>(L"quorvane-installation"));
        const auto& folder = _folders.back()->path();
        if (withCore) {
            std::filesystem::create_directories(folder / L"bin");
            std::filesystem::copy_file(StandInCoreProgram(), tunnel::CoreExecutablePath(folder));
        }
        return folder;
    }

    tunnel::TunnelPlatform makePlatform(const std::filesystem::path& installation,
                                        const std::string& probeUrl, int proxyPort) override {
        TrustTestCertificateAuthority();
        platform::windows_host::WinInetProbeOptions probe;
        probe.url = probeUrl;
        probe.proxy = "127.0.0.1:" + std::to_string(proxyPort);
        probe.connectTimeout = std::chrono::seconds(5);
        probe.attemptTimeout = std::chrono::seconds(5);
        using namespace platform::windows_host;
        return tunnel::TunnelPlatform{
            std::make_shared<WindowsInternetSettings>(_key.path()),
            std::make_shared<WinInetConnectivityProbe>(probe),
            std::make_shared<LoadedCoreLauncher>(),
            std::make_shared<WindowsFileSystem>(installation),
            std::make_shared<tunnel::SystemClock>(),
        };
    }

    void setCoreBehaviour(const std::string& mode, int port) override {
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_MODE",
                                mode.empty() ? nullptr : Utf8ToUtf16(mode).c_str());
        SetEnvironmentVariableW(L"QUORVANE_STAND_IN_PORT", std::to_wstring(port).c_str());
    }

    std::string probeTargetUrl() override { return LocalHttpsPageUrl(); }
    int freePort() override { return UnusedLoopbackPort(); }
    std::shared_ptr<void> occupyPort(int port) override { return OccupyLoopbackPort(port); }

    SystemProxyState systemProxy() override {
        SystemProxyState state;
        if (const auto enable = _key.read(L"ProxyEnable")) {
            state.enabled = enable->number() != 0;
        }
        if (const auto server = _key.read(L"ProxyServer")) {
            state.server = Utf16ToUtf8(server->text());
        }
        return state;
    }

    void setSystemProxy(const SystemProxyState& state) override {
        _key.writeNumber(L"ProxyEnable", state.enabled ? 1 : 0);
        if (state.server.empty()) {
            _key.remove(L"ProxyServer");
        } else {
            _key.writeText(L"ProxyServer", Utf8ToUtf16(state.server));
        }
    }

    bool processExists(std::uint32_t processId) override { return ProcessRunning(processId); }
    void killProcess(std::uint32_t processId) override { KillProcess(processId); }

    bool hasChildProcesses() override { return !childProcessIds().empty(); }

    // Running children only: Windows keeps no exited ones to reap.
    std::vector<std::uint32_t> childProcessIds() override {
        std::vector<std::uint32_t> children;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) {
            return children;
        }
        const DWORD self = GetCurrentProcessId();
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID == self && ProcessRunning(entry.th32ProcessID)) {
                children.push_back(entry.th32ProcessID);
            }
        }
        CloseHandle(snapshot);
        return children;
    }

    bool isPrivateFile(const std::filesystem::path& path) override {
        if (RunningUnderWine()) {
            // Wine accepts a file's access list and keeps none: it reports one made up from
            // the Unix mode. Only Windows can show what the file really allows; the access list
            // that is written is checked by WindowsFileSystemTest.
            return std::filesystem::exists(path);
        }
        return OnlyCurrentUserMayAccess(path);
    }

private:
    TestRegistryKey _key;
    std::vector<std::unique_ptr<TemporaryFolder>> _folders;
};

}  // namespace

std::unique_ptr<BackendHarness> MakeBackendHarness() {
    return std::make_unique<WindowsBackendHarness>();
}

}  // namespace quorvane::testing
