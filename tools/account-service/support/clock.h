#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Time as the service stores and shows it.
namespace quorvane::account_service {

// Milliseconds since the Unix epoch, UTC. Every stored time uses it.
using Millis = std::int64_t;
using Clock = std::function<Millis()>;

Millis systemNow();

// 2025-01-31T23:59:59.000Z
std::string isoTime(Millis at);
std::optional<std::string> isoTime(std::optional<Millis> at);

}  // namespace quorvane::account_service
