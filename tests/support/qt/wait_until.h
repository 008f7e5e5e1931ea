#pragma once

#include <chrono>
#include <functional>

namespace quorvane::testing {

// Processes events (deferred deletions included) until `condition` holds or the deadline
// passes; returns whether it holds.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));

}  // namespace quorvane::testing
