#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "host/tunnel/connectivity_probe.h"

namespace quorvane::platform::windows_host {

// WinINet needs nothing beyond the target.
using WinInetProbeOptions = tunnel::ProbeTarget;

// One GET through the local inbound with WinINet: always from the network, nothing cached,
// TLS with certificate checks on, one read of at most 256 bytes. Any HTTP status counts as
// reachable when a byte of body arrives.
//
// The request runs on a worker thread of its own. An attempt that outlasts its limit, or is
// interrupted, is abandoned at once: its session is closed, which makes WinINet give up where
// it can, and the worker cleans up after itself whenever WinINet returns. So the host's wait is
// bounded even where WinINet would keep a blocked call waiting.
class WinInetConnectivityProbe final : public tunnel::ConnectivityProbe {
public:
    explicit WinInetConnectivityProbe(WinInetProbeOptions options);
    ~WinInetConnectivityProbe() override;

    bool attempt() override;
    void interrupt() override;

    struct Attempt;

private:
    WinInetProbeOptions _options;
    std::mutex _mutex;
    std::shared_ptr<Attempt> _current;
    bool _interrupted = false;
};

}  // namespace quorvane::platform::windows_host
