// The autostart entry against this system's real store (an XDG autostart file in a scratch
// configuration folder, or the current user's Run value of a fresh Wine prefix). The same cases
// run on both systems.
#include <gtest/gtest.h>

#include "autostart_harness.h"

namespace quorvane::testing {
namespace {

class AutostartEntryTest : public ::testing::Test {
protected:
    std::unique_ptr<AutostartHarness> harness = makeAutostartHarness();
    platform::AutostartEntry& entry = harness->entry();
};

TEST_F(AutostartEntryTest, IsWrittenReadBackAndRemoved) {
    EXPECT_EQ(entry.command(), std::nullopt);
    EXPECT_NO_THROW(entry.remove());

    const std::string program = harness->programPath("quorvane");
    entry.write(program);
    EXPECT_EQ(entry.command(), entry.commandFor(program));
    // The system runs the quoted program with the argument that says who started it.
    EXPECT_EQ(harness->systemCommand(), "\"" + program + "\" --autostart");

    entry.remove();
    EXPECT_EQ(entry.command(), std::nullopt);
    EXPECT_EQ(harness->systemCommand(), std::nullopt);
    EXPECT_NO_THROW(entry.remove());
}

TEST_F(AutostartEntryTest, AProgramThatMovedIsWrittenOverTheOldPath) {
    const std::string before = harness->programPath("old place");
    const std::string after = harness->programPath("新的 位置 (2)");
    entry.write(before);
    ASSERT_EQ(entry.command(), entry.commandFor(before));
    EXPECT_NE(entry.commandFor(before), entry.commandFor(after));
    entry.write(after);
    EXPECT_EQ(entry.command(), entry.commandFor(after));
    EXPECT_EQ(harness->systemCommand(), "\"" + after + "\" --autostart");
}

TEST_F(AutostartEntryTest, AnEntryRemovedByHandReadsAsNone) {
    entry.write(harness->programPath("quorvane"));
    harness->removeByHand();
    EXPECT_EQ(entry.command(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::testing
