#include <gtest/gtest.h>

#include "support/fuzz/fuzz_replay.h"

int quorvaneFuzzRecords(const std::uint8_t* data, std::size_t size);
int quorvaneFuzzDateTime(const std::uint8_t* data, std::size_t size);

namespace quorvane::core {
namespace {

// The fuzz entries' seeds and mutations of them: no crash, no sanitizer report, and every
// property the entries check (they abort otherwise).
TEST(RecordsFuzzReplayTest, RecordSeedsAndTheirMutationsDecodeOrAreRefused) {
    EXPECT_GE(testing::replayFuzzCorpus(&quorvaneFuzzRecords, QUORVANE_RECORDS_FUZZ_CORPUS), 14u);
}

TEST(RecordsFuzzReplayTest, DateSeedsAndTheirMutationsReadBackAsWritten) {
    EXPECT_GE(testing::replayFuzzCorpus(&quorvaneFuzzDateTime, QUORVANE_DATE_TIME_FUZZ_CORPUS),
              10u);
}

}  // namespace
}  // namespace quorvane::core
