#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "host/tunnel/connectivity_probe.h"

namespace quorvane::platform::linux_host {

struct CurlProbeOptions {
    // The page fetched through the core, an https URL.
    std::string url;
    // The core's mixed inbound, used as the HTTP proxy for every scheme.
    std::string proxy = "127.0.0.1:20808";
    // Certificate authorities to trust instead of the system's (tests use their own).
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    // The whole attempt, so a path that swallows packets fails in bounded time.
    std::chrono::milliseconds attemptTimeout{15000};
};

// One GET through the local inbound with libcurl: no cache, certificate checks on, at most
// 256 bytes read. Any HTTP status counts as reachable when a byte of body arrives.
class CurlConnectivityProbe final : public tunnel::ConnectivityProbe {
public:
    explicit CurlConnectivityProbe(CurlProbeOptions options);

    bool attempt() override;
    void interrupt() override;

private:
    CurlProbeOptions options_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace quorvane::platform::linux_host
