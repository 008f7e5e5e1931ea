#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "host/tunnel/connectivity_probe.h"

namespace quorvane::platform::linux_host {

struct CurlProbeOptions : tunnel::ProbeTarget {
    // Certificate authorities to trust instead of the system's (tests use their own).
    std::string caFile;
};

// One GET through the local inbound with libcurl: no cache, certificate checks on, at most
// 256 bytes read. Any HTTP status counts as reachable when a byte of body arrives.
class CurlConnectivityProbe final : public tunnel::ConnectivityProbe {
public:
    explicit CurlConnectivityProbe(CurlProbeOptions options);

    bool attempt() override;
    void interrupt() override;

private:
    CurlProbeOptions _options;
    std::atomic<bool> _interrupted{false};
};

}  // namespace quorvane::platform::linux_host
