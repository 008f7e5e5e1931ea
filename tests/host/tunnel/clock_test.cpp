/*
 * Checks the text form of time stamps and session ids, and that pauses of the real system clock
 * can be interrupted. The time stamp cases are fixed points in time, so they don't depend on when
 * or in which time zone the tests run.
 */
#include "host/tunnel/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane::tunnel {
namespace {

using namespace std::chrono;

TEST(TimeStampTest, IsUtcWholeSecondsRoundedDown) {
    struct Case {
        system_clock::time_point time;
        const char* text;
    };
    // The cases are edges: the epoch, a leap day with 999 ms to drop, 2^31 seconds, which no
    // longer fits a signed 32-bit count, and half a second before the epoch. The last must round
    // down to 23:59:59; cutting towards zero would give 1970-01-01T00:00:00Z.
    const Case cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
        {sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         "2024-02-29T23:59:59Z"},
        {sys_days{year{2038} / 1 / 19} + hours{3} + minutes{14} + seconds{8},
         "2038-01-19T03:14:08Z"},
        {sys_days{year{1969} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{500},
         "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeStamp(c.time), c.text);
        EXPECT_EQ(FormatTimeStamp(c.time).size(), 20u);
    }
    EXPECT_EQ(MakeSessionId(cases[1].time), "windows-singbox-2024-02-29T23:59:59Z");
}

TEST(SystemClockTest, InterruptEndsThePauseInProgressAndEveryLaterOne) {
    SystemClock clock;
    // Starts as true so that the false expected below must come from sleepFor.
    bool completed = true;
    std::thread sleeper([&] { completed = clock.sleepFor(hours(1)); });
    // This may run before the thread has begun its pause. The test holds in either order because
    // an interrupt also ends later pauses. The join must come before completed is read.
    clock.interrupt();
    sleeper.join();
    EXPECT_FALSE(completed);
    EXPECT_FALSE(clock.sleepFor(hours(1)));
}

TEST(SystemClockTest, AnUninterruptedPauseCompletes) {
    SystemClock clock;
    EXPECT_TRUE(clock.sleepFor(milliseconds(1)));
}

}  // namespace
}  // namespace quorvane::tunnel
