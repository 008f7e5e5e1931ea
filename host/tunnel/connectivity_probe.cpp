/*
 * Repeats the probe until one attempt succeeds or the count runs out; a count of zero returns
 * false without trying.
 */
#include "host/tunnel/connectivity_probe.h"

namespace quorvane::tunnel {

bool ProbeThroughLocalProxy(ConnectivityProbe& probe, Clock& clock, const ProbeOptions& options) {
    for (int attempt = 0; attempt < options.attempts; ++attempt) {
        if (probe.attempt()) {
            return true;
        }
        clock.sleepFor(options.pauseAfterFailure);
    }
    return false;
}

}  // namespace quorvane::tunnel
