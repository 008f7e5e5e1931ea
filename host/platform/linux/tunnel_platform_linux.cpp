/*
 * Assembles the Linux implementations the tunnel code works through, each held by a shared
 * pointer, with the connectivity probe pointed at the address fixed in the build configuration.
 */
#include <memory>

#include "host/platform/linux/curl_connectivity_probe.h"
#include "host/platform/linux/gsettings_internet_settings.h"
#include "host/platform/linux/linux_tun_access.h"
#include "host/platform/linux/posix_file_system.h"
#include "host/platform/linux/posix_process_launcher.h"
#include "host/tunnel/tunnel_platform.h"
#include "quorvane/build_config.h"

namespace quorvane::tunnel {

TunnelPlatform CreateTunnelPlatform() {
    using namespace platform::linux_host;
    CurlProbeOptions probe;
    probe.url = build::kProbeUrl;
    // Initialised by position, so an entry added or moved here must match the order TunnelPlatform
    // expects.
    return TunnelPlatform{
        std::make_shared<GSettingsInternetSettings>(),
        std::make_shared<CurlConnectivityProbe>(probe),
        std::make_shared<PosixProcessLauncher>(),
        std::make_shared<PosixFileSystem>(),
        std::make_shared<SystemClock>(),
        std::make_shared<LinuxTunAccess>(),
    };
}

}  // namespace quorvane::tunnel
