#include <gtest/gtest.h>

#include "support/fuzz/fuzz_replay.h"

int quorvaneFuzzEventStream(const std::uint8_t* data, std::size_t size);

namespace quorvane::core {
namespace {

// The event stream entry's seeds and their mutations read the same however they are cut.
TEST(EventStreamFuzzReplayTest, SeedsAndTheirMutationsReadTheSameAtEveryCut) {
    EXPECT_GE(
        testing::replayFuzzCorpus(&quorvaneFuzzEventStream, QUORVANE_EVENT_STREAM_FUZZ_CORPUS), 8u);
}

}  // namespace
}  // namespace quorvane::core
