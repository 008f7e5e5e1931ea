// The elevated copy taking the one-client lock over under Wine: the same named mutex the
// installed program holds. Wine starts no elevated process and shows no consent prompt, so the
// copy is played by this process claiming while its "first" lets go.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "host/host_platform.h"
#include "host/instance_take_over.h"
#include "windows_test_support.h"

namespace quorvane::host {
namespace {

using namespace std::chrono_literals;
using Outcome = InstanceClaim::Outcome;

TEST(InstanceTakeOver, TheCopyTakesTheLockOnceTheFirstHasEnded) {
    auto first = std::make_unique<InstanceClaim>(ClaimInstance());
    ASSERT_EQ(first->outcome, Outcome::Taken);
    int pauses = 0;
    const InstanceClaim taken = TakeOverInstance(ClaimInstance, [&](std::chrono::milliseconds) {
        if (++pauses == 2) {
            first.reset();
        }
    });
    EXPECT_EQ(taken.outcome, Outcome::Taken);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(ClaimInstance().outcome, Outcome::HeldElsewhere);
}

TEST(InstanceTakeOver, TheCopyGivesUpWhenTheFirstNeverEnds) {
    const InstanceClaim first = ClaimInstance();
    ASSERT_EQ(first.outcome, Outcome::Taken);
    int pauses = 0;
    const InstanceClaim given = TakeOverInstance(
        ClaimInstance, [&](std::chrono::milliseconds) { ++pauses; }, TakeOverPlan{5, 1ms});
    EXPECT_EQ(given.outcome, Outcome::HeldElsewhere);
    EXPECT_EQ(given.lock, nullptr);
    EXPECT_EQ(pauses, 4);
    if (testing::RunningUnderWine()) {
        std::cout << "[ wine    ] the lock is handed over between claims of one process: Wine "
                     "starts no elevated copy, so an elevated process taking a lock made by an "
                     "ordinary one is not shown\n";
    }
}

}  // namespace
}  // namespace quorvane::host
