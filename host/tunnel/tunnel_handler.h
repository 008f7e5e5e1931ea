#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/codec/encodable_value.h"
#include "engine/codec/standard_method_codec.h"
#include "host/tunnel/connectivity_probe.h"
#include "host/tunnel/proxy_core_process.h"
#include "host/tunnel/tunnel_platform.h"

namespace quorvane::tunnel {

inline constexpr const char* kTunnelChannelName = "quorvane/tunnel";
inline constexpr const char* kConfigurationFileName = "quorvane-sing-box.json";
// Present while an unexpected end is to keep the network blocked: a host that starts after a
// crash finds it beside the proxy the crashed one left on, and keeps blocking.
inline constexpr const char* kBlockMarkFileName = "quorvane-network-block";

// The core executable below the base directory: "bin/sing-box" plus the platform's executable
// suffix.
std::filesystem::path CoreExecutablePath(const std::filesystem::path& baseDirectory);
std::filesystem::path ConfigurationPath(const std::filesystem::path& baseDirectory);

struct TunnelTimings {
    // How long a freshly started core must stay up before it counts as started.
    std::chrono::milliseconds startGrace{800};
    // How long stopping the core waits for it to end.
    std::chrono::milliseconds stopWait{3000};
    ProbeOptions probe;
};

// What the host knows about the tunnel. Idle: not connected, no core. Starting (only inside a
// "connect"): a core, not connected. Connected: connected, a core, a session id.
struct TunnelState {
    bool connected = false;
    std::unique_ptr<CoreProcess> core;
    std::filesystem::path baseDirectory;
    std::filesystem::path configurationPath;
    std::string sessionId;
    // An unexpected end of the core keeps our proxy on the dead local port, so programs that
    // use it fail instead of going around the tunnel.
    bool blockOnDrop = false;
    // Our proxy is on with no core behind it, on purpose: until a connect succeeds, or a
    // "disconnect", switching the setting off, or the end of the host restores the network.
    bool blocked = false;
};

// Answers the methods of the tunnel channel (the five of the connection, and, where the
// platform can tell, "globalModeAccess" and "grantGlobalModeAccess"). Calls must come one at a
// time; interrupt() is the one member that may be called from another thread while a call runs.
// Throws nothing.
class TunnelHandler {
public:
    // The base directory is the folder of the host executable, as the platform reports it.
    TunnelHandler(TunnelPlatform platform, TunnelTimings timings = {});
    ~TunnelHandler();

    TunnelHandler(const TunnelHandler&) = delete;
    TunnelHandler& operator=(const TunnelHandler&) = delete;

    codec::MethodResponse handle(std::string_view method, const codec::EncodableValue& arguments);
    codec::MethodResponse handle(const codec::MethodCall& call) {
        return handle(call.method, call.arguments);
    }

    // Takes away a system proxy of ours left on by a run that ended abruptly, unless that run
    // was blocking the network on purpose (its mark is still there): then the block goes on.
    void clearStaleProxy();
    // The end of the host: when connected, blocking or a core runs, switches the proxy off and
    // stops the core, then forgets the connection.
    void shutDown();
    // Cuts short the pauses and the probe of a "connect" in progress, and of every later one, so
    // that shutDown() can follow promptly. Safe from any thread.
    void interrupt();

    // Who hears that the core under a live connection ended by itself. Called from a backend's
    // thread, so it must only hand the news to the thread that makes the calls, which then calls
    // coreExited(). Set before the first "connect".
    void setCoreExitListener(std::function<void()> listener);
    // The core under a live connection ended by itself: the proxy goes off now rather than at
    // the next "status", which then answers idle; with blockOnDrop it stays on, blocking. Nothing
    // happens while the core runs or no connection is live, so a late notice about a core already
    // replaced is harmless. True when it ended a live connection (the application has news to
    // hear).
    bool coreExited();

    const TunnelState& state() const { return _state; }

private:
    codec::MethodResponse prepare();
    codec::MethodResponse status();
    codec::MethodResponse connect(const codec::EncodableValue& arguments);
    codec::MethodResponse disconnect();
    // Whether the core may open its TUN interface (global mode), and asking the system for it.
    codec::MethodResponse globalModeAccess();
    codec::MethodResponse grantGlobalModeAccess();
    TunAccess checkTunAccess(const std::filesystem::path& executable);
    codec::MethodResponse blockStatus();
    codec::MethodResponse setBlockOnDrop(const codec::EncodableValue& arguments);

    // A live connection lost its core: the proxy off, or kept on as a block.
    void endLostConnection();
    void restoreNetwork();
    // The mark exists exactly while an unexpected end would block or does.
    void syncBlockMark();
    std::filesystem::path blockMarkPath() const;

    void stopCore();
    void clearState();

    TunnelPlatform _platform;
    TunnelTimings _timings;
    TunnelState _state;
    std::function<void()> _coreExitListener;
    bool _blockMarkWritten = false;
};

}  // namespace quorvane::tunnel
