#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/tunnel/tunnel_handler.h"
#include "host/tunnel/tunnel_platform.h"

namespace quorvane::testing {

// The system proxy as the platform's own store holds it, in the host's terms.
struct SystemProxyState {
    bool enabled = false;
    // "http=H:P;https=H:P;socks=H:P", or one "H:P" for every scheme.
    std::string server;
};

// What the handler's backend tests need from one platform: an installation with the
// stand-in core, the real backends for it, and ways to look at what they did. One per OS.
class BackendHarness {
public:
    virtual ~BackendHarness() = default;

    // A fresh installation folder, with the stand-in core at the core's place or without.
    virtual std::filesystem::path makeInstallation(bool withCore) = 0;
    // The platform's real backends for that installation, probing `probeUrl` through the
    // local inbound on `proxyPort`, with the test certificate authority trusted.
    virtual tunnel::TunnelPlatform makePlatform(const std::filesystem::path& installation,
                                                const std::string& probeUrl, int proxyPort) = 0;
    // How the next stand-in core behaves ("" to serve, "exit", "refuse", "stall") and where it
    // listens.
    virtual void setCoreBehaviour(const std::string& mode, int port) = 0;

    // A local page that answers through the core, and a loopback port nothing listens on.
    virtual std::string probeTargetUrl() = 0;
    virtual int freePort() = 0;
    // Listens on the loopback port as another program would, until the result goes; nothing
    // when the port cannot be taken.
    virtual std::shared_ptr<void> occupyPort(int port) = 0;

    virtual SystemProxyState systemProxy() = 0;
    virtual void setSystemProxy(const SystemProxyState& state) = 0;

    virtual bool processExists(std::uint32_t processId) = 0;
    // Whether this test process still has a child process, running or not yet reaped.
    virtual bool hasChildProcesses() = 0;
    // The process ids of this test process's children.
    virtual std::vector<std::uint32_t> childProcessIds() = 0;
    virtual void killProcess(std::uint32_t processId) = 0;
    // Whether only the current user may read and write the file.
    virtual bool isPrivateFile(const std::filesystem::path& path) = 0;
};

std::unique_ptr<BackendHarness> MakeBackendHarness();

}  // namespace quorvane::testing
