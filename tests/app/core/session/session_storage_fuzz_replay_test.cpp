#include <gtest/gtest.h>

#include "support/fuzz/fuzz_replay.h"

int quorvaneFuzzSessionStorage(const std::uint8_t* data, std::size_t size);

namespace quorvane::core {
namespace {

// Stored sign-ins from the seed corpus and mutations of them: each is restored and kept, or
// dropped and removed; none throws.
TEST(SessionStorageFuzzReplayTest, SeedsAndTheirMutationsRestoreOrAreRemoved) {
    EXPECT_GE(testing::replayFuzzCorpus(&quorvaneFuzzSessionStorage, QUORVANE_SESSION_FUZZ_CORPUS),
              6u);
}

}  // namespace
}  // namespace quorvane::core
