#pragma once

namespace quorvane::testing {

// A loopback TCP port that nothing listened on a moment ago, for a server a test starts.
int UnusedLoopbackPort();

}  // namespace quorvane::testing
