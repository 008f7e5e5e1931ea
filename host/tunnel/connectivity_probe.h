#pragma once

#include <chrono>

#include "host/tunnel/clock.h"

namespace quorvane::tunnel {

inline constexpr const char* kProbeUserAgent = "quorvane-connectivity-check/1.0";
// At most this much of the answer is read; one byte of body is enough.
inline constexpr int kProbeReadSize = 256;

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
