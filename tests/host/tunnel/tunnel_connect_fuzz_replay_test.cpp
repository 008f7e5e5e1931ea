#include <gtest/gtest.h>

#include "support/fuzz/fuzz_replay.h"

int quorvaneFuzzTunnelConnect(const std::uint8_t* data, std::size_t size);

namespace quorvane::tunnel {
namespace {

// "connect" arguments from the seed corpus and mutations of them: a valid reply every time, and
// every configuration written is JSON holding the node's texts as sent.
TEST(TunnelConnectFuzzReplayTest, SeedsAndTheirMutationsGetAReplyAndAValidConfiguration) {
    EXPECT_GE(testing::replayFuzzCorpus(&quorvaneFuzzTunnelConnect, QUORVANE_TUNNEL_FUZZ_CORPUS),
              10u);
}

}  // namespace
}  // namespace quorvane::tunnel
