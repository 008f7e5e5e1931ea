#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::platform::windows {

// The user-scoped Windows data protection API, without Qt. A sealed blob opens only for the same
// Windows user (on this computer, or another one that carries the user's roaming profile). No
// prompt is ever shown, so both are safe to call from any thread.

// The sealed form of `plain`, or nothing when the system refused.
std::optional<std::vector<std::uint8_t>> ProtectForCurrentUser(std::span<const std::uint8_t> plain);

// The plain bytes of a blob made by ProtectForCurrentUser for this user, or nothing when the blob
// was changed, belongs to another user or is not a sealed blob at all.
std::optional<std::vector<std::uint8_t>> UnprotectForCurrentUser(
    std::span<const std::uint8_t> sealed);

}  // namespace quorvane::platform::windows
