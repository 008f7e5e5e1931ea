#include <gtest/gtest.h>

#include "support/fuzz/fuzz_replay.h"

int quorvaneFuzzConnectionStorage(const std::uint8_t* data, std::size_t size);

namespace quorvane::core {
namespace {

// Stored connection states from the seed corpus and mutations of them: each is restored and
// kept, or dropped and removed; none throws.
TEST(ConnectionStorageFuzzReplayTest, SeedsAndTheirMutationsRestoreOrAreRemoved) {
    EXPECT_GE(testing::replayFuzzCorpus(&quorvaneFuzzConnectionStorage,
                                        QUORVANE_CONNECTION_STATE_FUZZ_CORPUS),
              6u);
}

}  // namespace
}  // namespace quorvane::core
