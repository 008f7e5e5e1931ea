#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "host/tunnel/connectivity_probe.h"

namespace quorvane::platform::windows_host {

struct WinInetProbeOptions {
    // The page fetched through the core, an https URL.
    std::string url;
    // The core's mixed inbound, given without a scheme so it serves as the proxy for every
    // scheme and HTTPS goes through it as a tunnel.
    std::string proxy = "127.0.0.1:20808";
    std::chrono::milliseconds connectTimeout{10000};
    // The whole attempt, so a path that swallows packets fails in bounded time.
    std::chrono::milliseconds attemptTimeout{15000};
};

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
    WinInetProbeOptions options_;
    std::mutex mutex_;
    std::shared_ptr<Attempt> current_;
    bool interrupted_ = false;
};

}  // namespace quorvane::platform::windows_host
