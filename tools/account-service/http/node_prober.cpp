/*
 * Makes up a health, latency and load reading for a node from its stored typical values plus a
 * random variation.
 */
#include "http/node_prober.h"

#include <algorithm>

#include "support/random.h"

namespace quorvane::account_service {

NodeMeasurement SimulatedNodeProber::measure(const Node& node) {
    NodeMeasurement m;
    if (node.status == "offline") {
        m.healthStatus = "offline";
        // An offline node reports no latency, and its load stays at the default 0.
        return m;
    }
    const std::int64_t base = std::max<std::int64_t>(1, node.baseLatencyMs);
    // Within 15 % of the typical latency, as a real probe series tends to be.
    const std::int64_t latency = base * (85 + static_cast<std::int64_t>(randomBelow(31))) / 100;
    // A base of 1 at 85 % divides down to 0, so 1 ms is the floor.
    m.latencyMs = std::max<std::int64_t>(1, latency);
    const std::int64_t drift = static_cast<std::int64_t>(randomBelow(21)) - 10;
    m.loadPercent = std::clamp<std::int64_t>(node.loadPercent + drift, 5, 98);
    m.healthStatus = (m.loadPercent >= 90 || *m.latencyMs >= 300) ? "degraded" : "healthy";
    return m;
}

}  // namespace quorvane::account_service
