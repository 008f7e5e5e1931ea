#include "host/tunnel_service.h"

#include "host/tunnel_host.h"

namespace quorvane::host {

namespace {

// The tunnel host on this platform's backends; it finds the proxy core and writes its
// configuration below the executable's folder, as the platform reports it.
class TunnelHostService final : public TunnelService {
public:
    void clearStaleProxy() override { _host.clearStaleProxy(); }
    void serve(messenger::BinaryMessenger& messenger) override { _host.serve(messenger); }
    void shutDown() override { _host.shutDown(); }

private:
    TunnelHost _host;
};

}  // namespace

std::unique_ptr<TunnelService> CreateTunnelService(const HostProject&) {
    return std::make_unique<TunnelHostService>();
}

}  // namespace quorvane::host
