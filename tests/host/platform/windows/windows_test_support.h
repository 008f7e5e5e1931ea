#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/host/unused_port.h"

namespace quorvane::testing {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::wstring& prefix = L"quorvane-test");
    ~TemporaryFolder();

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// A key of its own under HKEY_CURRENT_USER\Software\quorvane-tests, deleted at the end, so tests
// never touch the user's real settings.
class TestRegistryKey {
public:
    TestRegistryKey();
    ~TestRegistryKey();

    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;

    // Relative to HKEY_CURRENT_USER.
    const std::wstring& path() const { return _path; }

    struct Value {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> bytes;
        std::uint32_t number() const;
        std::wstring text() const;
    };
    std::optional<Value> read(const std::wstring& name) const;
    void writeNumber(const std::wstring& name, std::uint32_t value);
    void writeText(const std::wstring& name, const std::wstring& value);
    void remove(const std::wstring& name);
    // The names of every value under the key.
    std::vector<std::wstring> valueNames() const;

private:
    std::wstring _path;
};

// A path of the build machine as Windows programs in the Wine prefix see it (its Z: drive).
std::wstring WineDrivePath(const std::string& unixPath);

// The folder of the running test executable, where the helper programs are built.
std::filesystem::path TestProgramDirectory();
// The stand-in core of the build (tools/stand-in-core), as the test program reaches it.
std::filesystem::path StandInCoreProgram();

// Waits for the condition, checking it again and again until the deadline.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

std::string ReadWholeFile(const std::filesystem::path& path);

// Loopback TCP helpers (Winsock is started on first use); UnusedLoopbackPort comes from
// support/host/unused_port.h.
bool AcceptsConnections(int port);

// Listens on the loopback port, as another program holding it would, until the result goes;
// nothing when the port cannot be taken.
std::shared_ptr<void> OccupyLoopbackPort(int port);

// A loopback socket that takes connections into its queue and never answers them.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();

    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return _port; }
    // Whether a connection is waiting to be taken within the time.
    bool waitForConnection(std::chrono::milliseconds limit) const;

private:
    std::uintptr_t _socket;
    int _port = 0;
};

// Whether a process with this id exists and has not exited.
bool ProcessRunning(std::uint32_t processId);
// Ends the process with this id and waits for it to go.
void KillProcess(std::uint32_t processId);

// Whether the file's access list lets the current user alone in (Windows only: Wine keeps no
// access lists on files).
bool OnlyCurrentUserMayAccess(const std::filesystem::path& path);

// Whether this process runs under Wine rather than on Windows.
bool RunningUnderWine();

// Trusts the test certificate authority for this user's TLS connections, inside the Wine prefix
// (or the Windows account) the tests run in. Once per process.
bool TrustTestCertificateAuthority();
// The same for the certificate authority in the PEM file at `unixPemPath` (a path of the machine
// Wine runs on).
bool TrustCertificateAuthorityFile(const std::string& unixPemPath);

// An HTTPS page on the loopback interface (reached by the name localhost) signed by the test
// certificate authority: OpenSSL's test server, started once per process as a program of the
// machine under Wine and ended when this process ends. Its URL, or empty text when it could not be
// started.
std::string LocalHttpsPageUrl();

}  // namespace quorvane::testing
