// Plays the host program with the real Linux backends, for the tests of a host that dies.
//   connect <installation> <probe url> <proxy port> <ca file>: connects for real (the stand-in
//     core of the installation, the probe, the system proxy), writes the core's process id to
//     <installation>/core.pid and waits to be killed.
//   clear <installation>: what a new start does first: takes a stale proxy of ours away.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/platform/linux/curl_connectivity_probe.h"
#include "host/platform/linux/gsettings_internet_settings.h"
#include "host/platform/linux/posix_file_system.h"
#include "host/platform/linux/posix_process_launcher.h"
#include "host/tunnel/tunnel_handler.h"

int main(int argc, char** argv) {
    using namespace quorvane;
    using namespace quorvane::platform::linux_host;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "connect" && argc == 6) || (mode == "clear" && argc == 3))) {
        return 2;
    }
    const std::filesystem::path installation = argv[2];
    CurlProbeOptions probe;
    if (mode == "connect") {
        probe.url = argv[3];
        probe.proxy = std::string("127.0.0.1:") + argv[4];
        probe.caFile = argv[5];
        probe.connectTimeout = std::chrono::seconds(2);
        probe.attemptTimeout = std::chrono::seconds(3);
    }
    tunnel::TunnelTimings timings;
    timings.startGrace = std::chrono::milliseconds(100);
    tunnel::TunnelHandler handler(
        tunnel::TunnelPlatform{
            std::make_shared<GSettingsInternetSettings>(),
            std::make_shared<CurlConnectivityProbe>(probe),
            std::make_shared<PosixProcessLauncher>(),
            std::make_shared<PosixFileSystem>(installation),
            std::make_shared<tunnel::SystemClock>(),
        },
        timings);
    if (mode == "clear") {
        handler.clearStaleProxy();
        return 0;
    }

    const codec::EncodableMap request{
        {"nodeId", "node-1"},
        {"proxyMode", "smart"},
        {"connectionConfig", codec::EncodableMap{{"uuid", "6f1c2a9e-5b7d-4c1e-9a0f-2d3e4f5a6b7c"},
                                                 {"host", "127.0.0.1"}}}};
    if (!handler.handle("connect", request).isSuccess()) {
        return 3;
    }
    {
        std::ofstream out(installation / "core.pid.tmp");
        out << handler.state().core->processId() << "\n";
    }
    std::filesystem::rename(installation / "core.pid.tmp", installation / "core.pid");
    for (;;) {
        pause();
    }
}
