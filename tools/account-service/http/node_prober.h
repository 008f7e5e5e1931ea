#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/records.h"

namespace quorvane::account_service {

struct NodeMeasurement {
    std::string healthStatus;
    std::optional<std::int64_t> latencyMs;
    std::int64_t loadPercent = 0;
};

// Measures a node when a client asks for fresh figures.
class NodeProber {
public:
    virtual ~NodeProber() = default;
    virtual NodeMeasurement measure(const Node& node) = 0;
};

// The reference service fronts no real nodes, so it plays a monitoring system: latency varies
// around each node's typical value, load drifts, and health follows from both.
class SimulatedNodeProber : public NodeProber {
public:
    NodeMeasurement measure(const Node& node) override;
};

}  // namespace quorvane::account_service
