#pragma once

#include <memory>

#include "host/tunnel/clock.h"
#include "host/tunnel/connectivity_probe.h"
#include "host/tunnel/file_system.h"
#include "host/tunnel/internet_settings.h"
#include "host/tunnel/proxy_core_process.h"
#include "host/tunnel/tun_access.h"

namespace quorvane::tunnel {

// Everything the tunnel handler needs from the operating system. Each platform provides one
// (CreateTunnelPlatform in host/platform/<os>); tests hand in fakes.
struct TunnelPlatform {
    std::shared_ptr<InternetSettings> internetSettings;
    std::shared_ptr<ConnectivityProbe> probe;
    std::shared_ptr<ProcessLauncher> launcher;
    std::shared_ptr<FileSystem> fileSystem;
    std::shared_ptr<Clock> clock;
    // Whether global mode's TUN interface is allowed; none where the platform cannot tell (the
    // channel then answers those methods as not implemented).
    std::shared_ptr<TunAccessControl> tunAccess{};
};

// The running platform's backends (implemented by quorvane_host_platform).
TunnelPlatform CreateTunnelPlatform();

}  // namespace quorvane::tunnel
