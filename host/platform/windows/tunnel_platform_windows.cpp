/*
 * Assembles the Windows implementations behind the same tunnel interface, in the same order of
 * services as on Linux.
 */
#include <memory>

#include "host/platform/windows/win32_process.h"
#include "host/platform/windows/windows_file_system.h"
#include "host/platform/windows/windows_internet_settings.h"
#include "host/platform/windows/windows_tun_access.h"
#include "host/platform/windows/wininet_probe.h"
#include "host/tunnel/tunnel_platform.h"
#include "quorvane/build_config.h"

namespace quorvane::tunnel {

TunnelPlatform CreateTunnelPlatform() {
    using namespace platform::windows_host;
    WinInetProbeOptions probe;
    probe.url = build::kProbeUrl;
    // Constructing the process launcher already creates its kill-on-close job, which then lives
    // until the launcher and every core sharing it have let go.
    return TunnelPlatform{
        std::make_shared<WindowsInternetSettings>(),
        std::make_shared<WinInetConnectivityProbe>(probe),
        std::make_shared<Win32ProcessLauncher>(),
        std::make_shared<WindowsFileSystem>(),
        std::make_shared<SystemClock>(),
        std::make_shared<WindowsTunAccess>(),
    };
}

}  // namespace quorvane::tunnel
