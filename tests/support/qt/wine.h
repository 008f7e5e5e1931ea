#pragma once

#include <gtest/gtest.h>

// The Windows test programs also run under Wine, which does not behave like Windows in every
// respect. A test that meets such a difference skips itself there and says so in a line that
// scripts/test-windows collects ("[ wine    ] ..."), so what Wine could not show is never
// passed over in silence.
namespace quorvane::testing {

// Whether this Windows program runs under Wine (always false on other systems).
bool runningUnderWine();
// Prints the note line for the current test.
void noteWineDifference(const char* reason);

}  // namespace quorvane::testing

#define QUORVANE_SKIP_UNDER_WINE(reason)                       \
    do {                                                       \
        if (::quorvane::testing::runningUnderWine()) {         \
            ::quorvane::testing::noteWineDifference(reason);   \
            GTEST_SKIP() << (reason);                          \
        }                                                      \
    } while (false)
