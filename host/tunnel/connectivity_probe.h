#pragma once

#include <chrono>
#include <string>

#include "host/tunnel/clock.h"
#include "host/tunnel/local_proxy.h"

namespace quorvane::tunnel {

inline constexpr const char* kProbeUserAgent = "quorvane-connectivity-check/1.0";
// At most this much of the answer is read; one byte of body is enough.
inline constexpr int kProbeReadSize = 256;

// What one probe attempt fetches and through what, for every platform's probe.
struct ProbeTarget {
    // The page fetched through the core, an https URL.
    std::string url;
    // The core's mixed inbound, given without a scheme so it serves as the proxy for every
    // scheme and HTTPS goes through it as a tunnel.
    std::string proxy = std::string(kLocalProxyAddress);
    std::chrono::milliseconds connectTimeout{10000};
    // The whole attempt, so a path that swallows packets fails in bounded time.
    std::chrono::milliseconds attemptTimeout{15000};
};

// One request to the probe target through the local inbound of the core.
class ConnectivityProbe {
public:
    virtual ~ConnectivityProbe() = default;

    // True when at least one byte of response body arrived, whatever the HTTP status.
    virtual bool attempt() = 0;
    // Makes the running attempt and every later one fail promptly. Safe from any thread.
    virtual void interrupt() = 0;
};

struct ProbeOptions {
    int attempts = 8;
    std::chrono::milliseconds pauseAfterFailure{500};
};

// Tries the probe up to `attempts` times with a pause after every failed attempt (the last one
// included). True on the first attempt that got a response.
bool ProbeThroughLocalProxy(ConnectivityProbe& probe, Clock& clock,
                            const ProbeOptions& options = {});

}  // namespace quorvane::tunnel
