/*
 * Checks how often the probe loop tries and when it pauses, using a scripted probe and a fake
 * clock that records pauses. The first test uses the default settings, the second passes its own.
 */
#include "host/tunnel/connectivity_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/host/fake_tunnel_platform.h"

namespace quorvane::tunnel {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;

TEST(ProbeThroughLocalProxyTest, PausesAfterEveryFailedAttemptUntilOneSucceeds) {
    struct Case {
        std::deque<bool> script;
        bool result;
        int attempts;
        std::size_t pauses;
    };
    // The defaults are 8 attempts with 500 ms after each failure. A success on the eighth attempt
    // still counts, after 7 pauses. In the last row the success would be the ninth, so it is never
    // reached, and the eighth failure is followed by a pause as well: 8 attempts, 8 pauses.
    const Case cases[] = {
        {{true}, true, 1, 0},
        {{false, false, true}, true, 3, 2},
        {{false, false, false, false, false, false, false, true}, true, 8, 7},
        {{false, false, false, false, false, false, false, false, true}, false, 8, 8},
    };
    for (const auto& c : cases) {
        testing::FakeTunnelPlatform fakes;
        fakes.probe->script = c.script;
        fakes.probe->defaultResult = false;
        EXPECT_EQ(ProbeThroughLocalProxy(*fakes.probe, *fakes.clock), c.result);
        EXPECT_EQ(fakes.probe->attempts(), c.attempts);
        EXPECT_EQ(fakes.clock->sleeps(), std::vector<milliseconds>(c.pauses, milliseconds(500)));
    }
}

TEST(ProbeThroughLocalProxyTest, AttemptsAndPauseAreSettings) {
    testing::FakeTunnelPlatform fakes;
    fakes.probe->defaultResult = false;
    EXPECT_FALSE(ProbeThroughLocalProxy(*fakes.probe, *fakes.clock, {3, milliseconds(5)}));
    // The log shows the order, which the counts above can't: each pause follows its attempt,
    // including the last one.
    EXPECT_THAT(fakes.log->entries(),
                ElementsAre("probe.attempt", "clock.sleep 5", "probe.attempt", "clock.sleep 5",
                            "probe.attempt", "clock.sleep 5"));
}

}  // namespace
}  // namespace quorvane::tunnel
