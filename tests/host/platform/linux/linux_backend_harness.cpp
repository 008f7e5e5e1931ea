/*
 * Carries out the harness on Linux with temporary installation folders, the GNOME proxy settings
 * in a temporary key file, and kernel calls and /proc for processes. The free functions at the end
 * also serve tests that do not use the harness. The settings are redirected before main() runs,
 * and each temporary folder is recorded so that it can be deleted at exit. Core behaviour travels
 * through environment variables, so it must be set before the core is started.
 */
#include "linux_backend_harness.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "backend_harness.h"
#include "host/platform/linux/curl_connectivity_probe.h"
#include "host/platform/linux/gsettings_internet_settings.h"
#include "host/platform/linux/posix_file_system.h"
#include "host/platform/linux/posix_process_launcher.h"
#include "local_web_server.h"

namespace quorvane::testing {

namespace {

// Guards the folder list below, both when a folder is added and when the list is cleared away at
// exit.
std::mutex foldersMutex;
// A pointer that starts as null without any run-time initialiser, so MakeTemporaryFolder() can be
// called before main(), as kTemporarySettings does. The vector is never deleted, so it is still
// there when the exit handler reads it.
std::vector<std::filesystem::path>* folders = nullptr;

void RemoveFolders() {
    std::lock_guard lock(foldersMutex);
    if (folders) {
        for (const auto& folder : *folders) {
            // With an error code remove_all() reports a failure instead of throwing. An exception
            // leaving an exit handler would terminate the process.
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
}

// GLib reads the backend choice once, when the first settings object is made; setting it
// before main() keeps every test of this process on the temporary key file.
[[maybe_unused]] const bool kTemporarySettings = [] {
    UseTemporaryGSettings();
    return true;
}();

// Builds the per-scheme form even when all servers are equal, for example
// "http=h:1;https=h:1;socks=h:1". A scheme with an empty host is left out, so no hosts at all give
// an empty string.
std::string ComposeServer(GSettings* proxy) {
    std::string server;
    for (const char* scheme : {"http", "https", "socks"}) {
        GSettings* child = g_settings_get_child(proxy, scheme);
        gchar* host = g_settings_get_string(child, "host");
        if (host && *host) {
            if (!server.empty()) {
                server += ';';
            }
            server += std::string(scheme) + "=" + host + ":" +
                      std::to_string(g_settings_get_int(child, "port"));
        }
        g_free(host);
        g_object_unref(child);
    }
    return server;
}

class LinuxBackendHarness final : public BackendHarness {
public:
    std::filesystem::path makeInstallation(bool withCore) override {
        const auto folder = MakeTemporaryFolder("quorvane-installation");
        if (withCore) {
            std::filesystem::create_directory(folder / "bin");
            // A link, not a copy: when the folder is removed at exit, remove_all() deletes the
            // link and leaves the program it points to.
            std::filesystem::create_symlink(QUORVANE_STAND_IN_CORE, folder / "bin" / "sing-box");
        }
        return folder;
    }

    tunnel::TunnelPlatform makePlatform(const std::filesystem::path& installation,
                                        const std::string& probeUrl, int proxyPort) override {
        using namespace platform::linux_host;
        CurlProbeOptions probe;
        probe.url = probeUrl;
        probe.proxy = "127.0.0.1:" + std::to_string(proxyPort);
        probe.caFile = TestCertificateAuthorityFile();
        probe.connectTimeout = std::chrono::seconds(2);
        probe.attemptTimeout = std::chrono::seconds(3);
        return tunnel::TunnelPlatform{
            std::make_shared<GSettingsInternetSettings>(),
            std::make_shared<CurlConnectivityProbe>(probe),
            std::make_shared<PosixProcessLauncher>(),
            std::make_shared<PosixFileSystem>(installation),
            std::make_shared<tunnel::SystemClock>(),
        };
    }

    void setCoreBehaviour(const std::string& mode, int port) override {
        // Changes the environment of the whole test process. A core that is already running keeps
        // the values it was started with.
        setenv("QUORVANE_STAND_IN_MODE", mode.c_str(), 1);
        setenv("QUORVANE_STAND_IN_PORT", std::to_string(port).c_str(), 1);
    }

    std::string probeTargetUrl() override {
        // Started on first use and then kept, so repeated calls give the same page and the URL
        // stays valid as long as the harness lives.
        if (!_server) {
            _server = std::make_unique<LocalWebServer>(LocalWebServer::Scheme::https);
        }
        return _server->url("/cdn-cgi/trace");
    }

    int freePort() override { return UnusedLoopbackPort(); }
    std::shared_ptr<void> occupyPort(int port) override {
        // SOCK_CLOEXEC keeps programs started in the meantime from inheriting the socket;
        // otherwise they could hold the port after the result is gone.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener < 0 ||
            bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0) {
            if (listener >= 0) {
                close(listener);
            }
            return nullptr;
        }
        // The descriptor lives on the heap so that a shared_ptr<void> can carry it. The deleter
        // closes it when the last copy goes, which frees the port.
        return std::shared_ptr<void>(new int(listener), [](void* held) {
            close(*static_cast<int*>(held));
            delete static_cast<int*>(held);
        });
    }

    SystemProxyState systemProxy() override {
        GSettings* proxy = g_settings_new("org.gnome.system.proxy");
        gchar* mode = g_settings_get_string(proxy, "mode");
        // Only "manual" counts as enabled; "auto" is reported as off. The servers are filled in
        // either way, so a disabled proxy can still show its old server.
        SystemProxyState state{std::string(mode) == "manual", ComposeServer(proxy)};
        g_free(mode);
        g_object_unref(proxy);
        return state;
    }

    void setSystemProxy(const SystemProxyState& state) override {
        GSettings* proxy = g_settings_new("org.gnome.system.proxy");
        g_settings_set_string(proxy, "mode", state.enabled ? "manual" : "none");
        for (const char* scheme : {"http", "https", "socks"}) {
            // "scheme=host:port" entries, or one "host:port" for every scheme.
            std::string server;
            // Goes through the whole list once per scheme. "http=a:1;socks=b:2" leaves https with
            // an empty server, while a bare "p:3128" is taken by all three. If several entries
            // fit, the last one wins.
            std::string_view entries = state.server;
            while (!entries.empty()) {
                const auto end = entries.find(';');
                const auto entry = entries.substr(0, end);
                const auto equals = entry.find('=');
                if (equals == std::string_view::npos) {
                    server = entry;
                } else if (entry.substr(0, equals) == scheme) {
                    server = entry.substr(equals + 1);
                }
                // Steps past the semicolon, or to the end when there is none, so the view shrinks
                // on each pass and the loop ends.
                entries.remove_prefix(end == std::string_view::npos ? entries.size() : end + 1);
            }
            // Splits at the last colon, so "[::1]:8080" gives host "[::1]" and port 8080. With no
            // colon, as in an empty server, the whole text becomes the host and the port is 0.
            const auto colon = server.rfind(':');
            GSettings* child = g_settings_get_child(proxy, scheme);
            g_settings_set_string(child, "host", server.substr(0, colon).c_str());
            g_settings_set_int(
                child, "port",
                colon == std::string::npos ? 0 : std::atoi(server.c_str() + colon + 1));
            g_object_unref(child);
        }
        g_object_unref(proxy);
        // Waits for the writes, so that other processes reading the key file find the new state.
        g_settings_sync();
    }

    bool processExists(std::uint32_t processId) override {
        // Signal 0 delivers nothing and only checks the target. An error other than ESRCH, such as
        // EPERM, still means that the process exists. One that has exited but is not yet reaped
        // counts as existing too.
        return kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
    }

    bool hasChildProcesses() override {
        int status;
        // waitpid() gives 0 while children are running and fails with ECHILD when there are none.
        // If a child has exited, this call reaps it and still returns true, so its exit status is
        // no longer available to a later wait.
        return !(waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD);
    }

    std::vector<std::uint32_t> childProcessIds() override {
        // Each thread lists the children it started.
        std::vector<std::uint32_t> children;
        // The kernel keeps the list per thread, and a backend may start its process from a thread
        // other than the caller's, so every task folder is read.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream list(task.path() / "children");
            std::uint32_t child;
            while (list >> child) {
                children.push_back(child);
            }
        }
        return children;
    }

    void killProcess(std::uint32_t processId) override {
        // Only sends the signal. The process id stays visible to processExists() until its parent
        // has waited for it.
        kill(static_cast<pid_t>(processId), SIGKILL);
    }

    bool isPrivateFile(const std::filesystem::path& path) override {
        struct stat info;
        // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be
        // exactly 0600: 0640 and 0400 both fail. A file that cannot be examined counts as not
        // private.
        return stat(path.c_str(), &info) == 0 && (info.st_mode & 07777) == 0600;
    }

private:
    std::unique_ptr<LocalWebServer> _server;
};

}  // namespace

// Can be called repeatedly: the first call decides the folder and later ones do nothing. Programs
// started with this environment use the same key file.
void UseTemporaryGSettings() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto folder = MakeTemporaryFolder("quorvane-gsettings");
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        unsetenv("GSETTINGS_SCHEMA_DIR");
    });
}

std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    // mkdtemp() needs the six X characters and replaces them in place, so afterwards the string
    // holds the real path of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::abort();
    }
    std::lock_guard lock(foldersMutex);
    if (!folders) {
        folders = new std::vector<std::filesystem::path>();
        // Registered together with the first folder, so the cleanup runs once however many folders
        // are made.
        std::atexit(RemoveFolders);
    }
    folders->push_back(pattern);
    return pattern;
}

std::unique_ptr<BackendHarness> MakeBackendHarness() {
    return std::make_unique<LinuxBackendHarness>();
}

}  // namespace quorvane::testing
