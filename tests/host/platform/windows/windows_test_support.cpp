/*
 * Helpers that let the host tests use real Windows objects: registry keys, folders, sockets,
 * processes and the user's certificate store. Objects that hold something release it in their
 * destructors, so a test gives it back by leaving its scope. The socket helpers start Winsock
 * themselves, and names for folders and keys share one suffix generator so that parallel test runs
 * don't collide. The local HTTPS page builds on the rest: it checks for Wine, picks a port, starts
 * a Unix shell and polls the port until it answers. Most failures come back as false, null or
 * empty text, which the calling test must check.
 */
#include "windows_test_support.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which would otherwise pull in the old winsock.h.
#include <wincrypt.h>
#include <windows.h>
// windows.h first: aclapi.h depends on its types.
#include <aclapi.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "host/platform/windows/windows_base_directory.h"

namespace quorvane::testing {

namespace {

// Each function here that creates a socket calls this first, because socket() fails before
// WSAStartup. call_once also makes a second thread wait until the first has finished the startup.
// There is no matching WSACleanup here, so Winsock stays up for the life of the process.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Each part rules out a different clash: the process id separates runs at the same time, the tick
// count separates a later process that got the same id again, and the counter separates calls
// within one tick. Two quick calls in process 4242 could give 4242-90000-0 and 4242-90000-1.
std::wstring UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           L"-" + std::to_wstring(counter++);
}

}  // namespace

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the lookup alone
// decides.
bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring WineDrivePath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) {
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return path;
}

TemporaryFolder::TemporaryFolder(const std::wstring& prefix) {
    _path = std::filesystem::temp_directory_path() / (prefix + L"-" + UniqueSuffix());
    std::filesystem::create_directories(_path);
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code does not throw for a file that can't be removed, for example
    // one still open in another process. An exception leaving a destructor would end the test
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

TestRegistryKey::TestRegistryKey() : _path(L"Software\\quorvane-tests\\key-" + UniqueSuffix()) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, _path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    // The handle is closed at once because the other methods reach the key by its path. No handle
    // of this object is then open when the destructor deletes the key.
    if (key != nullptr) {
        RegCloseKey(key);
    }
}

TestRegistryKey::~TestRegistryKey() {
    // The contents go first, because RegDeleteKeyW refuses a key that still has subkeys. The
    // parent key quorvane-tests is left in place for other tests.
    RegDeleteTreeW(HKEY_CURRENT_USER, _path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, _path.c_str());
}

std::uint32_t TestRegistryKey::Value::number() const {
    std::uint32_t value = 0;
    // Data of another size gives 0, the same as a stored 0, so a test that must tell them apart
    // checks type or bytes as well.
    if (bytes.size() == sizeof value) {
        std::memcpy(&value, bytes.data(), sizeof value);
    }
    return value;
}

std::wstring TestRegistryKey::Value::text() const {
    // The division drops an odd last byte, so 7 bytes give 3 characters and the copy stays within
    // both buffers.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    // Stored strings normally carry their terminator: "ab" is 6 bytes, so 3 characters, cut back
    // to 2 here. Data without a terminator is kept whole.
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

// A missing key, a missing value and a failed query all come back as nullopt, while a value that
// exists with no data comes back with empty bytes.
std::optional<TestRegistryKey::Value> TestRegistryKey::read(const std::wstring& name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, _path.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    Value value;
    DWORD type = 0;
    DWORD size = 0;
    // The first query has no buffer and just learns the size. The second one fetches the data and
    // may report a smaller size, hence the second resize. If the value grew in between, the second
    // query fails and the result is nullopt.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.bytes.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, value.bytes.data(), &size);
        value.bytes.resize(size);
        value.type = type;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

void TestRegistryKey::writeNumber(const std::wstring& name, std::uint32_t value) {
    const DWORD data = value;
    RegSetKeyValueW(HKEY_CURRENT_USER, _path.c_str(), name.c_str(), REG_DWORD, &data, sizeof data);
}

void TestRegistryKey::writeText(const std::wstring& name, const std::wstring& value) {
    // The size is in bytes and counts the terminator, as REG_SZ expects: "on" is stored as (2 + 1)
    // * 2 = 6 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, _path.c_str(), name.c_str(), REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void TestRegistryKey::remove(const std::wstring& name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, _path.c_str(), name.c_str());
}

std::vector<std::wstring> TestRegistryKey::valueNames() const {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, _path.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    // The number of values is not asked for beforehand. The loop runs until RegEnumValueW fails,
    // which it does once the index is past the last value. The values must not change meanwhile,
    // since the indexes would shift.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Going in, this is the room in the buffer; coming out, it is the length of the name
        // without its terminator. It has to be set again for each value, or a short name would
        // shrink the room for the next.
        DWORD length = 256;
        if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

std::filesystem::path TestProgramDirectory() {
    return std::filesystem::path(platform::windows_host::ExecutableDirectory());
}

std::filesystem::path StandInCoreProgram() {
    return std::filesystem::path(WineDrivePath(QUORVANE_STAND_IN_CORE));
}

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
// The limit is checked between calls and does not cut short a condition that takes long itself.
// The steady clock keeps a change of the system time from moving the deadline.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
        Sleep(1);
    }
}

// Binary mode keeps line endings as they are in the file. A file that can't be opened gives empty
// text, the same as an empty file.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool AcceptsConnections(int port) {
    StartWinsock();
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection from the listen queue, so this is true as soon as the
    // port listens, even if the program behind it never calls accept. That program may still see a
    // connection that closes without sending anything.
    const bool connected =
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closesocket(client);
    return connected;
}

std::shared_ptr<void> OccupyLoopbackPort(int port) {
    StartWinsock();
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        closesocket(listener);
        return nullptr;
    }
    // The socket lives on the heap behind a void pointer, which keeps Winsock types out of the
    // header. Copies of the result share the port, and it is released when the last copy goes.
    return std::shared_ptr<void>(new SOCKET(listener), [](void* held) {
        closesocket(*static_cast<SOCKET*>(held));
        delete static_cast<SOCKET*>(held);
    });
}

SilentListener::SilentListener() {
    StartWinsock();
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    // The port stays 0 from the zero initialisation, so bind lets the system choose a free one.
    // getsockname then reads back which one it chose, and so must come after bind.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 8);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    _socket = listener;
}

// A listening socket counts as readable once a connection is queued. The connection is not
// accepted here, so it stays in the queue and a second call sees it too.
bool SilentListener::waitForConnection(std::chrono::milliseconds limit) const {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(static_cast<SOCKET>(_socket), &ready);
    timeval wait{};
    // timeval wants seconds and microseconds apart: 1500 ms becomes 1 s and 500 * 1000 = 500000
    // us.
    wait.tv_sec = static_cast<long>(limit.count() / 1000);
    wait.tv_usec = static_cast<long>(limit.count() % 1000) * 1000;
    return select(0, &ready, nullptr, nullptr, &wait) == 1;
}

SilentListener::~SilentListener() {
    closesocket(static_cast<SOCKET>(_socket));
}

bool ProcessRunning(std::uint32_t processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    // Opening the process proves too little, because a process that has exited can still be opened
    // while someone holds a handle to it. The exit code tells the two apart.
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void KillProcess(std::uint32_t processId) {
    // SYNCHRONIZE is needed for the wait below. TerminateProcess only starts the ending, so
    // without the wait a caller could still find the process running or its files locked. The wait
    // gives up after 10 seconds.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        return;
    }
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

bool OnlyCurrentUserMayAccess(const std::filesystem::path& path) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    unsigned char user[256];
    DWORD size = sizeof user;
    const bool known = GetTokenInformation(token, TokenUser, user, size, &size);
    CloseHandle(token);
    if (!known) {
        return false;
    }
    // The SID lies inside the user buffer, so the pointer is valid only as long as that buffer.
    PSID userSid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;

    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    // A missing list lets everyone in and an empty one lets nobody in. Neither means the current
    // user alone, so both give false.
    bool onlyUser = acl != nullptr && acl->AceCount > 0;
    for (DWORD index = 0; onlyUser && index < acl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(acl, index, &entry)) {
            onlyUser = false;
            break;
        }
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // A deny entry can't let anybody in, so it is passed over whoever it names. The entries
        // that remain must be plain allow entries for the current user; another type or another
        // SID ends the loop with false.
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        onlyUser =
            header->AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, userSid);
    }
    // acl points into the descriptor, so it must not be used after this call.
    LocalFree(descriptor);
    return onlyUser;
}

bool TrustCertificateAuthorityFile(const std::string& unixPemPath) {
    // Adding a root on a real Windows account asks the user; only the throwaway Wine prefix of
    // the test run is changed without asking.
    if (!RunningUnderWine()) {
        return false;
    }
    const std::string pem = ReadWholeFile(WineDrivePath(unixPemPath));
    // The first decoding has no buffer and only yields the size of the binary certificate. The
    // second fills the buffer and sets size to the bytes written.
    DWORD size = 0;
    if (pem.empty() ||
        !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        return false;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
        return false;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) {
        return false;
    }
    // Replacing an existing entry lets a repeated run in the same Wine prefix succeed instead of
    // failing on a duplicate.
    const bool added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added;
}

bool TrustTestCertificateAuthority() {
    // The static keeps the first result, a failure included, so later calls don't try again.
    static const bool trusted =
        TrustCertificateAuthorityFile(std::string(QUORVANE_TEST_CERTS_DIR) + "/ca.pem");
    return trusted;
}

namespace {

// Starts a program of the machine under Wine through its shell. Wine gives such programs no
// Windows handle, so there is nothing to wait on.
bool RunUnixShell(const std::string& script) {
    // The script is wrapped in double quotes, so it must not contain any itself. It is widened
    // byte by byte and so must be ASCII. A true result says that the shell was started, not that
    // the script succeeded.
    std::wstring commandLine = L"Z:\\bin\\sh -c \"";
    commandLine.append(script.begin(), script.end());
    commandLine += L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &created)) {
        return false;
    }
    for (HANDLE handle : {created.hProcess, created.hThread}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    return true;
}

// OpenSSL's test server, ended when this process ends normally; a crashed test leaves it to its
// time limit.
class LocalHttpsServer {
public:
    LocalHttpsServer() {
        if (!RunningUnderWine() ||
            GetFileAttributesW(L"Z:\\usr\\bin\\openssl") == INVALID_FILE_ATTRIBUTES) {
            return;
        }
        const int port = UnusedLoopbackPort();
        const std::string certs = QUORVANE_TEST_CERTS_DIR;
        // Set before the start is tried, so the destructor cleans up even when the server never
        // answers. It stays empty when Wine or OpenSSL is missing, and then nothing is run at the
        // end.
        _pidFile = "/tmp/quorvane-https-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(GetTickCount64()) + ".pid";
        // The shell writes its own process id, and exec then puts timeout in its place under the
        // same id. The kill in the destructor therefore reaches timeout, which passes the signal
        // on to the OpenSSL server. After 900 seconds timeout ends the server by itself.
        const std::string script =
            "echo $$ >" + _pidFile +
            "; exec /usr/bin/timeout 900 /usr/bin/openssl s_server -quiet -accept 127.0.0.1:" +
            std::to_string(port) + " -cert " + certs + "/server.pem -key " + certs +
            "/server-key.pem -www </dev/null >/dev/null 2>&1";
        // A started shell does not yet mean a listening server, so the URL is set only once the
        // port takes connections. Otherwise it stays empty, which tells callers to skip.
        if (RunUnixShell(script) && WaitUntil([port] { return AcceptsConnections(port); })) {
            // By name: Wine's certificate check matches names, not IP address entries.
            _url = "https://localhost:" + std::to_string(port) + "/cdn-cgi/trace";
        }
    }
    ~LocalHttpsServer() {
        if (!_pidFile.empty()) {
            RunUnixShell("kill $(cat " + _pidFile + ") 2>/dev/null; rm -f " + _pidFile);
        }
    }

    const std::string& url() const { return _url; }

private:
    std::string _pidFile;
    std::string _url;
};

}  // namespace

std::string LocalHttpsPageUrl() {
    // Built on the first call and destroyed at normal process exit, which is when the server gets
    // stopped.
    static const LocalHttpsServer server;
    return server.url();
}

}  // namespace quorvane::testing
